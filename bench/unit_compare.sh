#!/usr/bin/env bash
# What a unit file's compare of the common data costs a replay: the TCK cycles zelsim counts for
# a unit file played after the common file, less those of the same file without its
# Verify_Common section (written at -t2, so that the headings mark it). For a ZELdev20 and a
# ZELdev8 (whose EEPROM is written byte by byte), with 4 KiB of flash and 256 bytes of EEPROM
# data: without images (the signature alone), and with them in serial and in page-load mode.
# The SVF file's section includes the instruction scans that make OpenOCD check its queue (up
# to 511); the XSVF file has none of those, and its figure is the unit file's cycles with the
# images less without them (the sample of the common data alone).
#
# Usage: bench/unit_compare.sh VUDEZO ZELSIM
set -euo pipefail
vudezo=$(realpath "$1")
zelsim=$(realpath "$2")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=$(mktemp -d /tmp/vudezo-unit-compare.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cp "$repo/devices.cfg" .
command -v srec_cat >/dev/null || { echo "needs srec_cat (srecord)" >&2; exit 1; }
image() {  # name bytes seed
  LC_ALL=C awk -v n="$2" -v x="$3" 'BEGIN {
    for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", int(x / 8388608) % 256 }
  }' >"$1.bin"
  srec_cat "$1.bin" -binary -o "$1.hex" -intel
}
image flash 4096 21
image eeprom 256 22

cycles() {  # DEVICE COMMON UNIT: the TCK cycles of playing UNIT after COMMON
  "$zelsim" --device "$1" --device-file devices.cfg --instant --play "$2" "$3" --report r.txt \
    >/dev/null 2>&1 || { echo "the play of $2 and $3 failed" >&2; exit 1; }
  awk '/^  TCK cycles:/ { if (++n == 2) { print $3; exit } }' r.txt
}
without_compare() {  # FILE: the file without its Verify_Common section
  awk '/^\/\/ =+ Verify_Common$/ { skip = 1; next } /^\/\/ =+ / { skip = 0 } !skip' "$1"
}

printf '%-10s %-10s %-10s %12s %12s\n' device mode images "SVF cycles" "XSVF cycles"
for device in ZELdev20 ZELdev8; do
  "$vudezo" "-d$device" -e -ifflash.hex -pf -vf -ieeeprom.hex -pe -ve -ovcommon.svf \
    -oxcommon.xsvf >/dev/null
  for mode in -ms -mp; do
    for images in none given; do
      options=(-ue0x180 -uw4 -uf0x1800 -uw16 "$mode")
      [ "$images" = none ] || options+=(-ifflash.hex -ieeeprom.hex)
      "$vudezo" "-d$device" -t2 "${options[@]}" -ovu.svf -oxu.xsvf >/dev/null
      without_compare u.svf >plain.svf
      svf=$(($(cycles "$device" common.svf u.svf) - $(cycles "$device" common.svf plain.svf)))
      if [ "$images" = none ]; then
        xsvf=-
        bare=$(cycles "$device" common.xsvf u.xsvf)
      else
        xsvf=$(($(cycles "$device" common.xsvf u.xsvf) - bare))
      fi
      name=serial
      [ "$mode" = -ms ] || name=page-load
      printf '%-10s %-10s %-10s %12s %12s\n' "$device" "$name" "$images" "$svf" "$xsvf"
    done
  done
done
