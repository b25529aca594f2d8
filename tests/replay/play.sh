#!/usr/bin/env bash
# One case of cases.sh played twice: by OpenOCD against zelsim over the port (replay.sh, the
# reference), then by zelsim --play on the same target with the same file. Both must give the
# same verdict (a clean play, the TDO mismatch at the same line or in the same section, the same
# violations), the same dumps of flash, EEPROM, fuses and lock byte, and the same TCK cycles
# once OpenOCD's examination of the chain is taken off (measured by replaying an empty file to the same chain). OpenOCD's XSVF player
# clocks waits as cycles under virt2 (one a microsecond at 1 MHz), where zelsim --play lets them
# pass as time: its count is then the play's cycles and its waits together. Like OpenOCD's svf
# command, the play of an SVF file goes on after a TDO mismatch, so the chip ends the same.
#
# Usage: play.sh VUDEZO ZELSIM CASE [svf | xsvf XSVF_LIST]   (KEEP_REPLAY=1 keeps the folder)
set -uo pipefail

name=$3
format=${4:-svf}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
source "$here/cases.sh"
grep -qx "$name" <<<"$(case_names)" || { echo "no case $name in cases.sh"; exit 2; }
need_tools openocd srec_cat srec_cmp perl
reset_case
set_case "$name"
[ "$EXPECT" != player-killed ] || skip "the player is killed mid-file: a play has no player to kill"
if [ -n "${REPLAY_PLAYER:-}" ] && [ -n "$OPENOCD_EXPECT" ]; then
  EXPECT=$OPENOCD_EXPECT
  TDO_SECTION=$OPENOCD_TDO_SECTION
fi
enter_work "play.$name"
reference=()
[ "$format" = svf ] || reference=(xsvf "$(absolute "$5")")
xsvf_list=${reference[1]:-}

ZELSIM_REAL=$zelsim TMPDIR=$work KEEP_REPLAY=1 \
  "$here/replay.sh" "$vudezo" "$here/record_zelsim.sh" "$name" "$format" "${reference[@]:1}" \
  >reference.log 2>&1
status=$?
[ "$status" != 77 ] || skip "$(sed -n 's/^SKIPPED: //p' reference.log)"
[ "$status" = 0 ] || { cat reference.log; fail "the reference replay with OpenOCD failed"; }
cd "$work"/replay."$name".* || fail "the reference replay left no folder"
file=replay.$format

# The target of the reference, without the port, and with dumps and report of its own.
mapfile -t recorded <zelsim-args
args=()
for ((i = 0; i < ${#recorded[@]}; i++)); do
  case ${recorded[i]} in
    --port | --port-file | --timeout) i=$((i + 1)) ;;
    --dump-flash | --dump-eeprom | --dump-fuses | --report)
      args+=("${recorded[i]}" "play-${recorded[i + 1]}")
      i=$((i + 1))
      ;;
    *) args+=("${recorded[i]}") ;;
  esac
done
"$zelsim" "${args[@]}" --play "$file" >play.log 2>&1
play_status=$?
report=play-report.txt
[ -s "$report" ] || fail "zelsim --play wrote no report: $(tail -n 3 play.log)"

value() { sed -n "s/^$1: //p" "$2"; }
violations=$(value violations "$report")

case $EXPECT in
  clean)
    [ "$play_status" = 0 ] && grep -q '^result: passed$' "$report" ||
      fail "zelsim --play ended with status $play_status: $(value result "$report")"
    ;;
  tdo)
    [ "$play_status" = 1 ] || fail "zelsim --play ended with status $play_status, not 1"
    if [ "$format" = xsvf ]; then
      at=$(sed -n 's/^  TDO mismatch at offset \([0-9]*\),.*/\1/p' "$report")
      [ -n "$at" ] || fail "zelsim --play found no TDO mismatch"
      section=$("$xsvf_list" --section "$at" "$file")
      [ "$section" = "$TDO_SECTION" ] ||
        fail "the play's TDO mismatch at offset $at is in $section, not $TDO_SECTION"
      echo "zelsim --play: TDO mismatch at offset $at, in $section, as OpenOCD's"
    else
      # OpenOCD names the line that the statement ends on.
      at=$(sed -n 's/^  TDO mismatch at line \([0-9]*\)\( (to line \([0-9]*\))\)\?,.*/\1 \3/p' \
        "$report")
      read -r first last <<<"$at"
      want=$(sed -n 's/.*tdo check error at line \([0-9]*\).*/\1/p' openocd.log | head -n 1)
      [ -n "$first" ] && [ "${last:-$first}" = "$want" ] ||
        fail "zelsim --play found the TDO mismatch at line ${at:-none}, OpenOCD at line $want"
      echo "zelsim --play: TDO mismatch at line $first, to line ${last:-$first} as OpenOCD's"
    fi
    ;;
  busy | unfinished)
    [ "$play_status" = 1 ] || fail "zelsim --play ended with status $play_status, not 1"
    # The same violations of the same kinds; a play has no client that could leave unquit.
    for kind in "command while busy" "command outside programming mode" \
      "scan of the wrong length" "address beyond the memory"; do
      [ "$(sed -n "s/^  $kind: //p" "$report")" = "$(sed -n "s/^  $kind: //p" report.txt)" ] ||
        fail "zelsim --play counted other violations ($kind) than the replay"
    done
    if [ "$EXPECT" = unfinished ]; then
      grep -q '^  at cycle [0-9]*: unfinished session: programming mode was not left$' "$report" ||
        fail "zelsim --play did not fail the play that ends in programming mode"
    fi
    ;;
esac

# The chip, as the reference left it.
cmp -s play-flash-dump.hex flash-dump.hex || fail "the flash after the play is not the replay's"
cmp -s play-eeprom-dump.hex eeprom-dump.hex || fail "the EEPROM after the play is not the replay's"
cmp -s play-fuses.txt fuses.txt ||
  fail "fuses and lock after the play are $(tr '\n' ' ' <play-fuses.txt), not $(tr '\n' ' ' <fuses.txt)"

# The cycles: both played the same file, edited or not, up to the same place.
counted=$(value "TCK cycles" report.txt)
played=$(value "TCK cycles" "$report")
# OpenOCD's examination of the chain: an empty file replayed to the same chain.
chain=("${AHEAD[@]}" zel "${AFTER[@]}")
sim=(--device "$DEVICE" --device-file devices.cfg --instant --report empty-report.txt)
[ ${#AHEAD[@]} -eq 0 ] || sim+=(--ahead "$(IFS=,; echo "${AHEAD[*]}")")
[ ${#AFTER[@]} -eq 0 ] || sim+=(--after "$(IFS=,; echo "${AFTER[*]}")")
if [ "$format" = xsvf ]; then
  printf '\0' >empty.xsvf
  empty=empty.xsvf
else
  echo '// nothing' >empty.svf
  empty=empty.svf
fi
rm -f port
start_zelsim "${sim[@]}"
XSVF_OPTIONS=quiet openocd_config "$empty" "${chain[@]}" >empty.cfg
timeout 60 openocd -f empty.cfg >empty.log 2>&1 || fail "OpenOCD could not replay an empty file"
wait_zelsim
examination=$(value "TCK cycles" empty-report.txt)
expected=$((counted - examination))
total=$played
if [ "$format" = xsvf ] && grep -q '^xsvf .*virt2' replay.cfg; then
  # Microseconds clocked at 1 MHz.
  seconds=$(sed -n 's/^waits in time: \([0-9.]*\) s;.*/\1/p' "$report")
  total=$((played + $(awk -v s="$seconds" 'BEGIN { printf "%d", s * 1000000 + 0.5 }')))
elif [ "$format" = xsvf ]; then
  # Sleeping an XWAIT, OpenOCD's xsvf command still clocks two cycles.
  sleeps=$(sed -n 's/^  waits in time: .* in \([0-9]*\) statements and .*/\1/p' "$report")
  total=$((played + 2 * sleeps))
fi
[ "$total" = "$expected" ] ||
  fail "zelsim --play clocked $total TCK cycles, OpenOCD $expected (after $examination of examination)"
echo "play $name: $played TCK cycles, as OpenOCD's $counted less $examination of examination"
