#!/usr/bin/env bash
# Replays one case of cases.sh: vudezo writes the file, OpenOCD 0.12 plays it with its svf
# command (or, for the XSVF form, its xsvf command) through the remote-bitbang adapter against
# zelsim, and the outcome is checked: the player's exit status and TDO checks, zelsim's report
# and exit status, and the dumps of flash, EEPROM, fuses and lock byte against the memories
# that the case expects.
#
# XSVF files must hold only the commands every common player takes (XSVF_LIST checks that).
# Their waits in clock cycles are microseconds at the rate of -wc, which OpenOCD's virt2 clocks
# as that many cycles: they are replayed with virt2 against a target timed at 1 MHz, whatever
# the rate, so that one microsecond is one cycle.
#
# With REPLAY_PLAYER=openocd in the environment the file is written for that player (-jopenocd):
# cases that poll (-wo) are skipped, since the player refuses them, and a case may expect
# another outcome of its file for the player (OPENOCD_EXPECT, OPENOCD_TDO_SECTION).
#
# Every file is written with -r1000: where the player plays it through as written, the cycles
# that vudezo predicts for it must be within 0.5 % of zelsim's count.
#
# Usage: replay.sh VUDEZO ZELSIM CASE [svf | xsvf XSVF_LIST]   (KEEP_REPLAY=1 keeps the folder)
set -uo pipefail

name=$3
format=${4:-svf}
xsvf_list=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
source "$here/cases.sh"

grep -qx "$name" <<<"$(case_names)" || { echo "no case $name in cases.sh"; exit 2; }
if [ "$format" = xsvf ]; then
  [ -n "$xsvf_list" ] || { echo "the XSVF form needs the path of xsvf_list"; exit 2; }
  xsvf_list=$(absolute "$xsvf_list")
fi
need_tools openocd srec_cat srec_cmp perl
enter_work "$name"
cp "$here/../../devices.cfg" .

reset_case
set_case "$name"
player=${REPLAY_PLAYER:-}
if [ -n "$player" ]; then
  [[ " ${TOOL[*]} " != *" -wo "* ]] || skip "a file for $player cannot poll (-wo)"
  TOOL=("-j$player" "${TOOL[@]}")
  if [ "$player" = openocd ] && [ -n "$OPENOCD_EXPECT" ]; then
    EXPECT=$OPENOCD_EXPECT
    TDO_SECTION=$OPENOCD_TDO_SECTION
  fi
fi
file=replay.$format
if [ "$format" = xsvf ]; then
  [ -z "$XSVF_SKIP" ] || skip "$XSVF_SKIP"
  EDIT=$XSVF_EDIT
  XSVF_OPTIONS=quiet
  if [[ " ${TOOL[*]} " == *" -wc"* ]]; then
    XSVF_OPTIONS="virt2 quiet"
    timed=()
    for ((i = 0; i < ${#SIM[@]}; i++)); do
      if [ "${SIM[i]}" = --tck-khz ]; then i=$((i + 1)); else timed+=("${SIM[i]}"); fi
    done
    SIM=("${timed[@]}" --tck-khz 1000)
  fi
fi
[ -z "$DEVICE_RECORD" ] || echo "$DEVICE_RECORD" >>devices.cfg

read -r flash_size eeprom_size < <(device_sizes "$DEVICE")
[ -n "${flash_size:-}" ] || fail "device $DEVICE is not in devices.cfg"

# Images and the tool's command line.
output=-ov$file
[ "$format" = xsvf ] && output=-ox$file
make_case_images
tool_args_of_case -r1000 "$output"

"$vudezo" "${args[@]}" >vudezo.log 2>&1 || fail "vudezo ${args[*]} ended with status $?"
if [ "$format" = xsvf ]; then
  "$xsvf_list" "$file" >listing.txt || fail "the XSVF file is not as players take it: $(tail -n 1 listing.txt)"
fi
[ -z "$EDIT" ] || $EDIT "$file" || fail "could not edit the file: $EDIT"

# The simulated chain, as the file describes it.
sim=(--device "$DEVICE" --device-file devices.cfg --dump-flash flash-dump.hex
  --dump-eeprom eeprom-dump.hex --dump-fuses fuses.txt --report report.txt "${SIM[@]}")
if [ ${#FLASH_PRELOAD[@]} -gt 0 ]; then
  make_image preload "${FLASH_PRELOAD[@]}"
  sim+=(--flash preload.hex)
fi
if [ ${#EEPROM_PRELOAD[@]} -gt 0 ]; then
  make_image eeprom-preload "${EEPROM_PRELOAD[@]}"
  sim+=(--eeprom eeprom-preload.hex)
fi
chain=()
if [ ${#AHEAD[@]} -gt 0 ]; then
  sim+=(--ahead "$(IFS=,; echo "${AHEAD[*]}")")
  chain+=("${AHEAD[@]}")
fi
chain+=(zel)
if [ ${#AFTER[@]} -gt 0 ]; then
  sim+=(--after "$(IFS=,; echo "${AFTER[*]}")")
  chain+=("${AFTER[@]}")
fi
start_zelsim "${sim[@]}"
openocd_config "$file" "${chain[@]}" >replay.cfg
if [ "$EXPECT" = player-killed ]; then
  # Without -quiet the player logs each statement as it takes it up.
  sed -i 's/^svf -quiet /svf /' replay.cfg
  timeout 300 openocd -f replay.cfg >openocd.log 2>&1 &
  player=$!
  for _ in $(seq 200); do
    grep -q 'RUNTEST 60 SEC;' openocd.log && break
    sleep 0.05
  done
  grep -q 'RUNTEST 60 SEC;' openocd.log || fail "OpenOCD did not reach the pause of the file"
  player_pid=$(pgrep -P "$player" openocd | head -n 1)
  # It queues what it reads and plays the queue later: the pause is the first sleep after
  # that which two looks 0.3 s apart both find, longer than any other wait of the file.
  asleep=0
  for _ in $(seq 100); do
    case $(ps -o wchan= -p "${player_pid:-0}" 2>/dev/null) in
      *nanosleep*) asleep=$((asleep + 1)) ;;
      *) asleep=0 ;;
    esac
    [ "$asleep" -ge 2 ] && break
    sleep 0.3
  done
  [ "$asleep" -ge 2 ] || fail "OpenOCD did not sleep at the pause of the file"
  kill -KILL "$player_pid"
  wait "$player"
  openocd_status=$?
else
  timeout 300 openocd -f replay.cfg >openocd.log 2>&1
  openocd_status=$?
fi
wait_zelsim

# Every case: the player spoke only the protocol, and found the chain it was told about.
grep -q '^unknown protocol bytes: 0$' report.txt || fail "zelsim saw unknown protocol bytes"
grep -q 'tap/device found: 0x1a5a0001' openocd.log || fail "OpenOCD did not find the target"

violations=$(sed -n 's/^violations: //p' report.txt)

# The section of the file that holds a line: the last heading before it.
section_of_line() {
  awk -v n="$1" 'NR <= n && /^\/\/ =============== / { s = substr($0, 20) } END { print s }' \
    replay.svf
}

case $EXPECT in
  clean)
    [ "$openocd_status" = 0 ] || fail "openocd ended with status $openocd_status"
    ! grep -q 'tdo check error\|TDO mismatch' openocd.log || fail "OpenOCD found a TDO mismatch"
    [ "$zelsim_status" = 0 ] && [ "$violations" = 0 ] ||
      fail "zelsim reported $violations violation(s), status $zelsim_status"
    grep -q '^programming mode: entered 1, left 1, not active at the end$' report.txt ||
      fail "programming mode was not entered and left once"
    ;;
  unfinished | player-killed)
    # The player may find nothing wrong: zelsim is what fails the replay.
    if [ "$EXPECT" = unfinished ]; then
      [ "$openocd_status" = 0 ] || fail "openocd ended with status $openocd_status"
      want=("programming mode was not left")
    else
      [ "$openocd_status" = 137 ] || fail "the killed openocd ended with status $openocd_status"
      want=("the client disconnected without quitting" "programming mode was not left")
    fi
    ! grep -q 'tdo check error\|TDO mismatch' openocd.log || fail "OpenOCD found a TDO mismatch"
    [ "$zelsim_status" = 1 ] || fail "zelsim ended with status $zelsim_status, not 1"
    [ "$violations" = ${#want[@]} ] &&
      [ "$(sed -n 's/^  unfinished session: //p' report.txt)" = ${#want[@]} ] ||
      fail "the violations ($violations) are not the ${#want[@]} of an unfinished session"
    for text in "${want[@]}"; do
      grep -q "^  at cycle [0-9]*: unfinished session: $text\$" report.txt ||
        fail "the report does not say: $text"
    done
    grep -q '^programming mode: entered 1, left 0, active at the end$' report.txt ||
      fail "programming mode is not active at the end"
    grep -q '^chip erases: 1$' report.txt || fail "the chip was not erased once"
    echo "zelsim: the unfinished session failed, as expected"
    ;;
  tdo)
    [ "$openocd_status" = 1 ] || fail "openocd ended with status $openocd_status, not 1"
    if [ "$format" = xsvf ]; then
      offset=$(sed -n 's/.*TDO mismatch, somewhere near offset \([0-9]*\).*/\1/p' openocd.log)
      [ -n "$offset" ] || fail "OpenOCD failed without a TDO mismatch"
      at=$("$xsvf_list" --section "$offset" "$file")
      where="near offset $offset"
    else
      line=$(sed -n 's/.*tdo check error at line \([0-9]*\).*/\1/p' openocd.log | head -n 1)
      [ -n "$line" ] || fail "OpenOCD failed without a TDO mismatch"
      grep -q 'svf file programmed failed' openocd.log || fail "OpenOCD did not fail the file"
      at=$(section_of_line "$line")
      where="at line $line"
    fi
    [ "$at" = "$TDO_SECTION" ] || fail "the TDO mismatch $where is in $at, not $TDO_SECTION"
    echo "OpenOCD: TDO mismatch $where, in $at, as expected"
    ;;
  busy)
    [ "$zelsim_status" = 1 ] || fail "zelsim ended with status $zelsim_status, not 1"
    busy=$(sed -n 's/^  command while busy: //p' report.txt)
    others=0
    if [ "$format" = xsvf ] && grep -q 'TDO mismatch' openocd.log; then
      # OpenOCD's XSVF player stops at the first compare that the refused commands spoil, so
      # the session also ends in programming mode.
      others=$(sed -n 's/^  unfinished session: //p' report.txt)
    fi
    [ -n "$busy" ] && [ $((busy + ${others:-0})) = "$violations" ] ||
      fail "the violations ($violations) are not all commands while busy (${busy:-0})"
    echo "zelsim: $busy command(s) while busy, as expected"
    ;;
  *) fail "unknown expectation $EXPECT" ;;
esac

# The memories, for the cases that end as they should.
if [ "$EXPECT" = clean ] || [ "$EXPECT" = unfinished ] || [ "$EXPECT" = player-killed ]; then
  if [ -z "$FLASH_EXPECT" ]; then
    FLASH_EXPECT=erased
    [ ${#FLASH_PRELOAD[@]} -gt 0 ] && FLASH_EXPECT=preload
    [ ${#FLASH_IMAGE[@]} -gt 0 ] && FLASH_EXPECT=image
  fi
  case $FLASH_EXPECT in
    image) srec_cat flash.hex -intel -fill 0xFF 0 "$flash_size" -o flash-expected.hex -intel ;;
    preload) srec_cat preload.hex -intel -fill 0xFF 0 "$flash_size" -o flash-expected.hex -intel ;;
    erased) srec_cat -generate 0 "$flash_size" -constant 0xFF -o flash-expected.hex -intel ;;
  esac
  srec_cmp flash-dump.hex -intel flash-expected.hex -intel >/dev/null ||
    fail "the flash does not hold the expected bytes ($FLASH_EXPECT)"
  if [ ${#EEPROM_IMAGE[@]} -gt 0 ]; then
    srec_cat eeprom.hex -intel -fill 0xFF 0 "$eeprom_size" -o eeprom-expected.hex -intel
  elif [ ${#EEPROM_PRELOAD[@]} -gt 0 ]; then
    srec_cat eeprom-preload.hex -intel -fill 0xFF 0 "$eeprom_size" -o eeprom-expected.hex -intel
  else
    srec_cat -generate 0 "$eeprom_size" -constant 0xFF -o eeprom-expected.hex -intel
  fi
  srec_cmp eeprom-dump.hex -intel eeprom-expected.hex -intel >/dev/null ||
    fail "the EEPROM does not hold the expected bytes"
  if [ -z "$FUSES_EXPECTED" ]; then
    FUSES_EXPECTED=$'low 0xff\nhigh 0xff\n'
    [ "$(sed -n 's/^device: .*, \([23]\) fuse bytes.*/\1/p' report.txt)" = 3 ] &&
      FUSES_EXPECTED+=$'extended 0xff\n'
    FUSES_EXPECTED+=$'lock 0xff'
  fi
  [ "$(cat fuses.txt)" = "$FUSES_EXPECTED" ] ||
    fail "fuses and lock byte are $(tr '\n' ' ' <fuses.txt), not $(echo "$FUSES_EXPECTED" | tr '\n' ' ')"
fi

[ -z "$CHECK" ] || $CHECK || fail "the check of the case failed: $CHECK"

# The cycles that vudezo predicted, for a file that the player played through as written: clean,
# or busy in SVF (OpenOCD's svf command goes on past the refused commands).
counted=$(sed -n 's/^TCK cycles: //p' report.txt)
predicted=$(sed -n "s/^Replay of $file at 1000 kHz: \([0-9]*\) TCK cycles and .*/\1/p" vudezo.log)
[ -n "$predicted" ] || fail "vudezo did not show the replay of $file"
prediction="predicted $predicted"
if [ -z "$EDIT" ] && { [ "$EXPECT" = clean ] || { [ "$EXPECT" = busy ] && [ "$format" = svf ]; }; }; then
  off=$((predicted > counted ? predicted - counted : counted - predicted))
  [ $((off * 1000)) -le $((counted * 5)) ] ||
    fail "vudezo predicted $predicted TCK cycles, zelsim counted $counted: more than 0.5 % apart"
else
  prediction+=" (not compared: the file is not played through as written)"
fi

echo "replay $name: $counted TCK cycles, $prediction, $(wc -c <"$file") bytes of ${format^^}, passed"
