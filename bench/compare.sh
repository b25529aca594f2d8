#!/usr/bin/env bash
# Compares the outputs of two vudezo executables, byte for byte, over a matrix of runs: every
# mode, comment level and wait form, with and without devices around the target, on images
# that end inside a page and cross 64 KiB, for flash, EEPROM, fuses and lock bits. Every run is
# made three ways: the SVF file alone; the SVF file, the XSVF file and the map together; and the
# XSVF file with the map; every file and the console output are compared. Both executables run
# as "./vudezo" in folders of their own, so the command-line echo is the same, and with one
# SOURCE_DATE_EPOCH, so the date lines are too.
#
# Usage: bench/compare.sh OLD NEW [folder]
set -euo pipefail

old=$(realpath "$1")
new=$(realpath "$2")
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${3:-$(mktemp -d /tmp/vudezo-compare.XXXXXX)}
mkdir -p "$dir/old" "$dir/new"
command -v srec_cat >/dev/null || { echo "needs srec_cat (srecord)" >&2; exit 1; }

make_image() {  # name bytes seed
  LC_ALL=C awk -v n="$2" -v x="$3" 'BEGIN {
    for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", int(x / 8388608) % 256 }
  }' >"$dir/$1.bin"
  srec_cat "$dir/$1.bin" -binary -o "$dir/$1.hex" -intel --address-length=3
  rm -f "$dir/$1.bin"
}
make_image flash 70001 11   # past 64 KiB, ending inside a page and inside a word
make_image small 1000 12
make_image eeprom 1500 13
make_image tiny 501 14      # EEPROMs of 512 bytes, ending inside an EEPROM page
for side in old new; do
  cp "$repo/devices.cfg" "$dir"/*.hex "$dir/$side/"
  # Pages longer than 256 words and bytes, and pages that straddle a multiple of 256.
  printf '%s\n' "0x90,0x02,131072,4096,3,1,0x5E9702,512,1024,6,25,9,Bigpages" \
    "0x90,0x02,131072,4096,3,1,0x5E9702,12,384,6,25,9,Oddpages" >>"$dir/$side/devices.cfg"
done
ln -sf "$old" "$dir/old/vudezo"
ln -sf "$new" "$dir/new/vudezo"

runs=0
fails=0
ok=0
outputs=(out.svf out.xsvf out.map console.txt)
check() {  # vudezo arguments, without outputs
  local side outs f
  for outs in "-ovout.svf" "-ovout.svf -oxout.xsvf -omout.map" "-oxout.xsvf -omout.map"; do
    for side in old new; do
      # shellcheck disable=SC2086
      (cd "$dir/$side" && rm -f "${outputs[@]}" && rc=0 &&
        { SOURCE_DATE_EPOCH=1700000000 ./vudezo "$@" $outs >console.txt 2>&1 || rc=$?; } &&
        echo "exit $rc" >>console.txt)
      [ "$side" = old ] && grep -q "exit 0" "$dir/$side/console.txt" && ok=$((ok + 1))
    done
    runs=$((runs + 1))
    for f in "${outputs[@]}"; do
      # An output that neither side made is no difference; one side's alone is.
      [ ! -e "$dir/old/$f" ] && [ ! -e "$dir/new/$f" ] && continue
      if ! cmp -s "$dir/old/$f" "$dir/new/$f"; then
        fails=$((fails + 1))
        echo "DIFFERENT $f: $* $outs"
        break
      fi
    done
  done
}

for level in 0 1 2 3; do
  for wait in "" -wo -ws -wc500 -wm15 "-wc1000 -wm0"; do
    for chain in "" "-chd1 -chi4" "-ctd2 -cti8" "-chd1 -chi5 -ctd3 -cti7"; do
      for mode in "" -mp -mn; do
        # shellcheck disable=SC2086
        check -dzeldev900 -t$level $wait $chain $mode -e -s -ifflash.hex -pf -vf
      done
      # shellcheck disable=SC2086
      check -dZELdev20 -t$level $wait $chain -ifsmall.hex -ietiny.hex -pb -vb -f0x99C1 -F -l3c -L
      # shellcheck disable=SC2086
      check -dzeldev900 -t$level $wait $chain -ieeeprom.hex -pe -ve -f0xFF9141 -F
      for device in Bigpages Oddpages; do
        # shellcheck disable=SC2086
        check -d$device -t$level $wait $chain -ieeeprom.hex -ifflash.hex -pb -vb
        # shellcheck disable=SC2086
        check -d$device -t$level $wait $chain -ifflash.hex -pf -vf -mp
      done
      # shellcheck disable=SC2086
      check -dZELdev8 -t$level $wait $chain -ietiny.hex -ifsmall.hex -pb -vb -mp
    done
  done
done
echo "$runs runs compared ($ok of them successful runs), $fails different (folder: $dir)"
[ "$fails" -eq 0 ]
