#!/usr/bin/env bash
# The map of a file traces a failing replay back to memory: vudezo writes the file and its map
# (-om), one data byte of the programming part of the file is corrupted, OpenOCD replays it
# against zelsim and fails with "tdo check error at line N", and the map's line for N must name
# the memory and an address range holding the byte that zelsim's dump shows programmed wrong.
#
# Usage: map_trace.sh VUDEZO ZELSIM MODE     MODE: serial, pageload or eeprom
set -uo pipefail

mode=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
need_tools openocd srec_cat perl
enter_work "map_$mode"
cp "$here/../../devices.cfg" .

device=ZELdev20
read -r flash_size eeprom_size < <(device_sizes "$device")
case $mode in
  serial | pageload)
    make_image image 6000 41
    memory=flash unit=word size=$flash_size
    args=(-ifimage.hex -pf -vf)
    [ "$mode" = pageload ] && args+=(-mp)
    section=Prog_Flash
    [ "$mode" = pageload ] && section=Prog_Flash_PAGELOAD
    ;;
  eeprom)
    make_image image 300 42
    memory=eeprom unit=byte size=$eeprom_size
    args=(-ieimage.hex -pe -ve)
    section=Prog_EEPROM
    ;;
  *) echo "no mode $mode"; exit 2 ;;
esac
"$vudezo" "-d$device" -e -s "${args[@]}" -t2 -ovreplay.svf -omreplay.map >vudezo.log 2>&1 ||
  fail "vudezo ended with status $?"

# One hex digit of programming data changed, in the section that programs the memory: the data
# byte of the 1235th data-load command (serial: the low byte of word 1234; EEPROM: the 200th
# command), or a digit inside the 40th page's TDI (page load).
awk -v section="$section" -v mode="$mode" '
  /^\/\/ =============== / { inside = (substr($0, 20) == section) }
  inside && !done {
    if (mode == "pageload" && /^SDR [0-9]+ TDI\([0-9a-f]/ && $2 > 16 && ++pages == 40) {
      $0 = substr($0, 1, 39) (substr($0, 40, 1) == "0" ? "1" : "0") substr($0, 41); done = 1
    }
    if (mode != "pageload" && /^SDR 15 TDI\(13[0-9a-f][0-9a-f]\);$/ && ++loads == (mode == "serial" ? 1235 : 200)) {
      $0 = "SDR 15 TDI(13" (substr($0, 14, 1) == "0" ? "1" : "0") substr($0, 15); done = 1
    }
  }
  { print }
  END { if (!done) exit 1 }
' replay.svf >corrupt.svf || fail "found no data byte to corrupt in $section"
[ "$(diff replay.svf corrupt.svf | grep -c '^>')" = 1 ] || fail "the corruption changed more than one line"

start_zelsim --device "$device" --device-file devices.cfg --instant \
  "--dump-$memory" dump.hex --report report.txt
openocd_config corrupt.svf zel >replay.cfg
timeout 300 openocd -f replay.cfg >openocd.log 2>&1
openocd_status=$?
wait_zelsim
[ "$openocd_status" = 1 ] || fail "openocd ended with status $openocd_status, not 1"
line=$(sed -n 's/.*tdo check error at line \([0-9]*\).*/\1/p' openocd.log | head -n 1)
[ -n "$line" ] || fail "OpenOCD failed without a TDO mismatch"

# The byte that went wrong, from the memory zelsim ended with.
srec_cat image.hex -intel -fill 0xFF 0 "$size" -o expected.bin -binary
srec_cat dump.hex -intel -fill 0xFF 0 "$size" -o dump.bin -binary
differing=$(cmp -l expected.bin dump.bin | awk '{ print $1 - 1 }')
[ "$(wc -w <<<"$differing")" = 1 ] || fail "not one byte differs in the $memory: $differing"
address=$differing
[ "$unit" = word ] && address=$((differing / 2))

# The map's line for the failing line of the file.
entry=$(awk -F'\t' -v n="$line" '$1 == n' replay.map)
[ -n "$entry" ] || fail "the map has no line for line $line"
IFS=$'\t' read -r _ operation got_memory got_unit first last <<<"$entry"
echo "OpenOCD: tdo check error at line $line; map: $operation, $got_memory, ${got_unit}s $first-$last"
echo "zelsim: the $memory holds a wrong byte at 0x$(printf %X "$differing") ($unit 0x$(printf %X "$address"))"
[ "$got_memory" = "$memory" ] && [ "$got_unit" = "$unit" ] ||
  fail "the map names $got_memory in ${got_unit}s, not $memory in ${unit}s"
case $operation in Verify_*) ;; *) fail "the failing line is in $operation, not a verification" ;; esac
((first <= address && address <= last)) || fail "$unit 0x$(printf %X "$address") is not in $first-$last"
# A serial or byte-wise compare covers the one word or byte it reads.
if [ "$mode" != pageload ] && ((first != last)); then fail "the range $first-$last is wider than one $unit"; fi
echo "map: the failing line covers the wrong $unit"
