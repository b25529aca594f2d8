#!/usr/bin/env bash
# Compares the outputs of two vudezo executables, byte for byte, over a matrix of runs: every
# mode, comment level and wait form, with and without devices around the target, on images
# that end inside a page and cross 64 KiB, for flash, EEPROM, fuses and lock bits. Both run as
# "./vudezo" in folders of their own, so the command-line echo is the same; only the line with
# the time of the run is left out of the comparison. The console output is compared too.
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
check() {  # vudezo arguments (the output is out.svf)
  local side
  for side in old new; do
    (cd "$dir/$side" && rm -f out.svf && rc=0 && { ./vudezo "$@" -ovout.svf >console.txt 2>&1 || rc=$?; } &&
      echo "exit $rc" >>console.txt)
    grep -v '^// This file was made' "$dir/$side/out.svf" >"$dir/$side/cmp.svf" 2>/dev/null || true
    [ "$side" = old ] && grep -q "exit 0" "$dir/$side/console.txt" && ok=$((ok + 1))
    grep -v '^// This file was made' "$dir/$side/console.txt" >"$dir/$side/cmp.txt"
  done
  runs=$((runs + 1))
  if ! cmp -s "$dir/old/cmp.svf" "$dir/new/cmp.svf" || ! cmp -s "$dir/old/cmp.txt" "$dir/new/cmp.txt"; then
    fails=$((fails + 1))
    echo "DIFFERENT: $*"
  fi
}

for level in 0 1 2 3; do
  for wait in "" -wo -wc500 -wm15 "-wc1000 -wm0"; do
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
