#!/usr/bin/env bash
# Replays units of several fields through OpenOCD against zelsim. A board's BCD serial and its
# MAC from a list (both in EEPROM) and a random 16-byte key (in flash), one file a unit:
#   unit        the unit files after the common file, in one OpenOCD session; they are given
#               the images, and are played twice to show that their compare passes again
#   whole       whole files, every field patched into the images, on a target holding other data
# Each dump must hold the three values of the ledger's row at their addresses and the images
# everywhere else; zelsim --ledger --unit must find every field of the row. Then:
#   random      10,000 units of an 8-byte random field after a batch of 100: all different, none
#               the ledger's; the ledger, the unit files and the maps 0600 under umasks 000, 022
#               and 077, an existing ledger narrowed; no value on the console or in a name
#   check       a CRC-32, a CRC-16 (-ub), a sum8 and a sum16 over the image with a serial and a
#               key inside, read back from the dumps of two units each and computed by Python's
#               zlib, binascii and sum
#   order       the serial's and the MAC's unit files of separate batches: after the common
#               file they pass; alone on a blank chip the first fails in its compare of the
#               common data, before it writes, the chip left blank; serial, MAC, then the common
#               file fails; a field over the image's data is refused with its address
#
# Usage: fields.sh VUDEZO ZELSIM CASE [svf | xsvf]   (KEEP_REPLAY=1 keeps the folder)
set -uo pipefail
case_=$3
format=${4:-svf}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
need_tools openocd srec_cat srec_cmp perl python3
enter_work "fields.$case_.$format"
cp "$here/../../devices.cfg" .
DEVICE=ZELdev20
read -r flash_size eeprom_size < <(device_sizes "$DEVICE")
letter=v
[ "$format" = xsvf ] && letter=x
XSVF_OPTIONS="virt2 quiet"

# hole NAME FIRST END: NAME.hex with 0xFF over [FIRST, END).
hole() {
  srec_cat "$1.hex" -intel -exclude "$2" "$3" -generate "$2" "$3" -constant 0xFF \
    -o "$1.tmp" -intel && mv "$1.tmp" "$1.hex" || fail "srec_cat could not clear $2..$3 of $1"
}

# replay LOG FILE...: the files in one OpenOCD session against a fresh zelsim (ZELSIM_ARGS added),
# dumps in flash-dump.hex and eeprom-dump.hex; $openocd_status and $zelsim_status.
replay() {
  local log=$1 f
  shift
  rm -f port flash-dump.hex eeprom-dump.hex report.txt
  start_zelsim --device "$DEVICE" --device-file devices.cfg --tck-khz 1000 \
    --dump-flash flash-dump.hex --dump-eeprom eeprom-dump.hex --report report.txt \
    ${ZELSIM_ARGS:+$ZELSIM_ARGS}
  openocd_config "$1" zel >replay.cfg
  for f in "${@:2}"; do
    case $f in
      *.xsvf) sed -i "/^shutdown$/i xsvf plain $f $XSVF_OPTIONS" replay.cfg ;;
      *) sed -i "/^shutdown$/i svf -quiet $f" replay.cfg ;;
    esac
  done
  timeout 300 openocd -f replay.cfg >"$log" 2>&1
  openocd_status=$?
  wait_zelsim
}

# expect_memories ROW: the dumps hold the images, with each field of the ledger row ROW at its
# address (python3 reads the row's columns: serial, bytes, memory, address for each field).
expect_memories() {
  python3 - "$1" "$flash_size" "$eeprom_size" <<'PY' || fail "the dumps do not hold the row's fields over the images"
import sys
row = sys.argv[1].split('\t')
sizes = {'flash': int(sys.argv[2]), 'eeprom': int(sys.argv[3])}
def load(name, size):
    mem = bytearray(b'\xff' * size)
    try:
        lines = open(name).read().split()
    except FileNotFoundError:
        return mem
    base = 0
    for line in lines:
        b = bytes.fromhex(line[1:])
        n, addr, kind = b[0], b[1] << 8 | b[2], b[3]
        if kind == 0:
            mem[base + addr:base + addr + n] = b[4:4 + n]
        elif kind == 2:
            base = (b[4] << 8 | b[5]) << 4
        elif kind == 4:
            base = (b[4] << 8 | b[5]) << 16
    return mem
for memory in ('flash', 'eeprom'):
    want = load(memory + '.hex', sizes[memory])
    fields = 0
    for k in range(1, len(row) - 3, 4):
        if row[k + 2] == memory:
            at = int(row[k + 3], 16)
            value = bytes.fromhex(row[k + 1])
            want[at:at + len(value)] = value
            fields += 1
    got = load(memory + '-dump.hex', sizes[memory])
    if got != want:
        first = next(i for i in range(len(got)) if got[i] != want[i])
        sys.exit('%s differs first at 0x%X: %02X, expected %02X' % (memory, first, got[first], want[first]))
PY
}

field_options=(-ue0x40 -uw4 -ucbcd -us250000 -ue0x50 -uw6 -ulmacs.txt -uf0x1000 -uw16 -ucrand)
make_fields_images() {
  for i in $(seq 1 40); do printf '02:00:5E:10:00:%02X\n' "$i"; done >macs.txt
  make_image flash 8192 41 0 4096 4112
  make_image eeprom 256 42
  hole eeprom 0x40 0x44
  hole eeprom 0x50 0x56
}

case $case_ in
  unit | whole)
    make_fields_images
    if [ "$case_" = unit ]; then
      "$vudezo" "-d$DEVICE" -wc1000 -e -ifflash.hex -pf -vf -mp -ieeeprom.hex -pe -ve \
        "-o${letter}common.$format" >common.log 2>&1 || fail "the common run ended with status $?"
      batch=(-ifflash.hex -ieeeprom.hex)
    else
      batch=(-e -ifflash.hex -pf -vf -mp -ieeeprom.hex -pe -ve)
    fi
    "$vudezo" "-d$DEVICE" -wc1000 "${field_options[@]}" "${batch[@]}" -un5 \
      "-o${letter}u{n}.$format" -ouledger.tsv >vudezo.log 2>&1 ||
      fail "the batch ended with status $?"
    awk '!/^#/' ledger.tsv >rows.tsv
    [ "$(wc -l <rows.tsv)" = 5 ] || fail "the ledger does not hold 5 rows"
    for n in 1 3 5; do
      row=$(sed -n "${n}p" rows.tsv)
      name=$(cut -f14 <<<"$row")
      [ "$name" = "u$n.$format" ] || fail "row $n names $name"
      [ "$(cut -f2 <<<"$row")" = $((249999 + n)) ] || fail "row $n: serial $(cut -f2 <<<"$row")"
      [ "$(cut -f7 <<<"$row")" = "$(printf '02005E1000%02X' "$n")" ] || fail "row $n: MAC"
      if [ "$case_" = unit ]; then
        files=("common.$format" "$name" "$name")
      else
        files=("$name")
        make_image preload 8192 $((100 + n))
        ZELSIM_ARGS="--flash preload.hex"
      fi
      replay openocd.log "${files[@]}"
      ZELSIM_ARGS=
      [ "$openocd_status" = 0 ] || fail "unit $n: openocd ended with status $openocd_status"
      [ "$zelsim_status" = 0 ] || fail "unit $n: zelsim ended with status $zelsim_status"
      expect_memories "$row"
      # zelsim's own reading of the ledger finds each field of the row in the chip.
      "$zelsim" --device "$DEVICE" --device-file devices.cfg --play "${files[@]}" \
        --ledger ledger.tsv --unit "$n" --report play.txt >play.log 2>&1 ||
        fail "unit $n: zelsim --play --ledger found the chip unlike the ledger's row"
      other=$(((n % 5) + 1))
      "$zelsim" --device "$DEVICE" --device-file devices.cfg --play "${files[@]}" \
        --ledger ledger.tsv --unit "$other" --report play.txt >play.log 2>&1 &&
        fail "unit $n's files passed as unit $other's"
      # The random field differs from the other unit's from its first byte that differs: one in
      # 256 pairs of values begin alike.
      mine=$(cut -f11 <<<"$row")
      theirs=$(sed -n "${other}p" rows.tsv | cut -f11)
      first=0
      while [ "$first" -lt 16 ] && [ "${mine:$((2 * first)):2}" = "${theirs:$((2 * first)):2}" ]; do
        first=$((first + 1))
      done
      for part in "EEPROM 0x0040" "EEPROM 0x0055" "$(printf 'flash 0x%04X' $((0x1000 + first)))"; do
        grep -q "unit $other: $part" play.txt || fail "zelsim did not name $part of unit $other"
      done
      echo "unit $n ($name): replayed, three fields as the ledger's row, the images elsewhere"
    done
    ;;

  random)
    fields=(-ue0x8 -uw8 -ucrand)
    umask 022
    "$vudezo" "-d$DEVICE" "${fields[@]}" -un100 "-o${letter}r{n}.$format" -omr{n}.map \
      -ouledger.tsv >day1.log 2>&1 || fail "the batch of 100 ended with status $?"
    chmod 644 ledger.tsv
    umask 000
    "$vudezo" "-d$DEVICE" "${fields[@]}" -un10000 "-o${letter}s{n}.$format" -oms{n}.map \
      -ouledger.tsv >day2.log 2>&1 || fail "the batch of 10000 ended with status $?"
    grep -q "^The ledger ledger.tsv holds secret values: its mode was 0644, it is now readable by its owner alone (0600).$" day2.log ||
      fail "the console did not say that the ledger was narrowed"
    umask 077
    "$vudezo" "-d$DEVICE" "${fields[@]}" -un10 "-o${letter}t{n}.$format" -omt{n}.map \
      -ouledger.tsv >day3.log 2>&1 || fail "the batch of 10 ended with status $?"
    umask 022
    awk '!/^#/' ledger.tsv | cut -f3 >values.txt
    [ "$(wc -l <values.txt)" = 10110 ] || fail "the ledger does not hold 10110 rows"
    [ -z "$(sort values.txt | uniq -d)" ] || fail "a random value was issued twice"
    [ "$(sort -u values.txt | wc -l)" = 10110 ] || fail "the values are not all different"
    modes=$(find . -maxdepth 1 \( -name "[rst]*.$format" -o -name '[rst]*.map' -o -name ledger.tsv \) \
      -printf '%m\n' | sort | uniq -c)
    [ "$(awk '{ print $2 }' <<<"$modes")" = 600 ] || fail "files of other modes than 0600: $modes"
    [ "$(awk '{ print $1 }' <<<"$modes")" = $((2 * 10110 + 1)) ] || fail "files counted: $modes"
    grep -q "hold secret values (random fields): they are readable by their owner alone" day2.log ||
      fail "the console did not say that the files hold secrets"
    # No value on the console, none in a file name (the 16 hex digits, in either case).
    cat day1.log day2.log day3.log >console.txt
    ls >names.txt
    if grep -qiFf values.txt console.txt names.txt; then fail "a random value was shown"; fi
    echo "random: 10110 values all different, none shown, ledger and 20220 files 0600 ($(stat -c %a ledger.tsv))"
    ;;

  check)
    # The firmware: data over its first 2 KiB, room for a serial at 0x100 and a key at 0x200,
    # and a placeholder at 0x7FC (its bytes are the image's, replaced by the value).
    make_image flash 2048 43 0 256 260
    hole flash 0x200 0x208
    for kind in crc32 crc16 sum8 sum16; do
      order=()
      [ "$kind" = crc16 ] && order=(-ub)
      mkdir "$kind" && cp devices.cfg flash.hex "$kind/" && cd "$kind" || fail "no folder"
      "$vudezo" "-d$DEVICE" -wc1000 -e -ifflash.hex -pf -vf -mp -uf0x100 -uw4 -ucbcd -us1000 \
        -uf0x200 -uw8 -ucrand "-uk$kind,0x7FC,0-0x7FB" "${order[@]}" -un3 \
        "-o${letter}u{n}.$format" -ouledger.tsv >vudezo.log 2>&1 ||
        fail "$kind: the batch ended with status $?"
      for n in 1 3; do
        replay openocd.log "u$n.$format"
        [ "$openocd_status" = 0 ] || fail "$kind unit $n: openocd ended with status $openocd_status"
        [ "$zelsim_status" = 0 ] || fail "$kind unit $n: zelsim ended with status $zelsim_status"
        row=$(awk '!/^#/' ledger.tsv | sed -n "${n}p")
        srec_cat flash-dump.hex -intel -fill 0xFF 0 "$flash_size" -o flash-dump.bin -binary ||
          fail "srec_cat: the dump"
        python3 - "$kind" "${#order[@]}" "$row" <<'PY' || fail "$kind unit $n: the value in the chip is not the one Python computes"
import binascii, sys, zlib
kind, msb, row = sys.argv[1], sys.argv[2] == '1', sys.argv[3].split('\t')
chip = open('flash-dump.bin', 'rb').read()
data = chip[0:0x7FC]
want = {'crc32': (zlib.crc32(data), 4), 'crc16': (binascii.crc_hqx(data, 0xFFFF), 2),
        'sum8': (sum(data) & 0xFF, 1), 'sum16': (sum(data) & 0xFFFF, 2)}[kind]
value = int.from_bytes(chip[0x7FC:0x7FC + want[1]], 'big' if msb else 'little')
if value != want[0]:
    sys.exit('%s: the chip holds 0x%X, Python computes 0x%X' % (kind, value, want[0]))
# The value covers this unit's fields, which the chip holds as the ledger says.
if chip[0x100:0x104].hex().upper() != row[2] or chip[0x200:0x208].hex().upper() != row[6]:
    sys.exit('the fields are not the ledger row\'s')
print('%s of 0x0-0x7FB: 0x%0*X, as zlib/binascii/sum compute it' % (kind, 2 * want[1], value))
PY
      done
      cd .. || fail "no folder"
    done
    # Each unit's value differs: the serial and the key inside the range change it.
    [ "$(cmp -s crc32/u1.$format crc32/u3.$format && echo same)" != same ] ||
      fail "two units' files are the same"
    ;;

  order)
    line=n/a
    make_fields_images
    "$vudezo" "-d$DEVICE" -wc1000 -e -ifflash.hex -pf -vf -mp -ieeeprom.hex -pe -ve \
      "-o${letter}common.$format" >common.log 2>&1 || fail "the common run ended with status $?"
    "$vudezo" "-d$DEVICE" -wc1000 -t2 -ue0x40 -uw4 -ucbcd -us1 -un9 -ifflash.hex -ieeeprom.hex \
      "-o${letter}serial-{n}.$format" -ouserials.tsv >serial.log 2>&1 ||
      fail "the serial batch ended with status $?"
    "$vudezo" "-d$DEVICE" -wc1000 -t2 -ue0x50 -uw6 -ulmacs.txt -un9 -ifflash.hex -ieeeprom.hex \
      "-o${letter}mac-{n}.$format" -oumacs.tsv >mac.log 2>&1 ||
      fail "the MAC batch ended with status $?"
    replay right.log "common.$format" "serial-9.$format" "mac-9.$format"
    [ "$openocd_status" = 0 ] && [ "$zelsim_status" = 0 ] ||
      fail "the common file, then the unit files: openocd $openocd_status, zelsim $zelsim_status"
    replay alone.log "serial-9.$format"
    [ "$openocd_status" = 1 ] || fail "the unit file alone: openocd ended with status $openocd_status"
    for m in flash eeprom; do
      [ -z "$(srec_cat $m-dump.hex -intel -o - -binary 2>/dev/null | tr -d '\377')" ] ||
        fail "the unit file alone changed the $m"
    done
    grep -q "^flash pages written: 0$" report.txt && grep -q "^EEPROM pages written: 0 " report.txt ||
      fail "the unit file alone wrote to the chip"
    if [ "$format" = svf ]; then
      # The first failing compare lies in the compare of the common data.
      line=$(grep -o 'tdo check error at line [0-9]*' alone.log | head -n 1 | grep -o '[0-9]*$')
      [ -n "$line" ] || fail "OpenOCD named no failing line"
      first=$(grep -n '^// =============== Verify_Common$' serial-9.svf | cut -d: -f1)
      writes=$(awk -v f="$first" 'NR > f && /^\/\/ =+ Prog_/ { print NR; exit }' serial-9.svf)
      [ -n "$first" ] && [ -n "$writes" ] || fail "serial-9.svf has no Verify_Common before its writes"
      [ "$line" -gt "$first" ] && [ "$line" -lt "$writes" ] ||
        fail "the first failing compare is at line $line, not in Verify_Common ($first to $writes)"
      # OpenOCD checks its queue before the first write: the file stops there.
      stop=$(grep -o 'fail to run command at line [0-9]*' alone.log | grep -o '[0-9]*$')
      [ -n "$stop" ] && [ "$stop" -lt "$writes" ] ||
        fail "OpenOCD stopped at line $stop, after the writes from line $writes"
    fi
    replay wrong.log "serial-9.$format" "mac-9.$format" "common.$format"
    [ "$openocd_status" = 1 ] || fail "serial, MAC, then common: openocd ended with status $openocd_status"
    # A unit file is checked against the image it is given: 0x30 of the flash holds data.
    "$vudezo" "-d$DEVICE" -ifflash.hex -uf0x30 -uw4 -ucbcd -us250000 -un3 -ovo-{n}.svf \
      >over.log 2>&1 && fail "a field over the image's data was taken"
    grep -q "^The unit field lies over data of the FLASH image: the byte at 0x30 is 0x" over.log ||
      fail "the refusal does not name the address: $(cat over.log)"
    [ -z "$(ls o-*.svf 2>/dev/null)" ] || fail "the refused batch left files"
    echo "order: common then unit passes; alone fails at line $line before any write; wrong order fails"
    ;;
  *) echo "no case $case_"; exit 2 ;;
esac
echo "fields $case_: ${format^^} replays passed"
