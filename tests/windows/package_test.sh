#!/usr/bin/env bash
# Builds the Windows ZIP package from the build folder, checks its name and its files, unpacks
# it and runs the unpacked vudezo.exe under wine from another folder, as a user who unpacked it
# anywhere would.
#   package_test.sh CPACK CMAKE BUILD_DIR SOURCE_DIR VERSION SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
cpack=$1 cmake=$2 build=$3 source=$4 version=$5 scratch=$6
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/out" "$scratch/unpacked" "$scratch/empty"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack -G ZIP"; }
top=vudezo-$version-win64
zip="$scratch/out/$top.zip"
[ -f "$zip" ] || fail "no $(basename "$zip"); cpack wrote: $(cd "$scratch/out" && ls)"

(cd "$scratch/unpacked" && "$cmake" -E tar xf "$zip") || fail "the ZIP does not unpack"
# The configure leaves the manual out, with a warning, where no converter made its HTML.
manual=0
[ -f "$build/man/vudezo.html" ] && manual=1
expected=(vudezo.exe devices.cfg README.txt)
[ $manual = 1 ] && expected+=(vudezo.html)
for licence in LICENSE COPYING; do
  [ -f "$source/$licence" ] && expected+=("$licence.txt")
done
actual=$(cd "$scratch/unpacked" && find . -type f | sed 's|^\./||' | sort)
want=$(printf "$top/%s\n" "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "packaged files differ:"$'\n'"$(diff <(echo "$want") <(echo "$actual"))"
folder="$scratch/unpacked/$top"
cmp -s "$source/devices.cfg" "$folder/devices.cfg" || fail "packaged devices.cfg differs"
cmp -s "$source/README.md" "$folder/README.txt" || fail "packaged README.txt differs from README.md"
[ $manual = 0 ] || grep -q "<title>VUDEZO(1)</title>" "$folder/vudezo.html" || fail "vudezo.html is no manual page"
# The README tells a Windows user what to do with the ZIP.
grep -q "$top.zip\|vudezo-<version>-win64.zip" "$source/README.md" ||
  fail "the README does not say how to use the Windows ZIP"

# The unpacked tool, run from another folder, reads the device file beside it.
out=$(cd "$scratch/empty" && "$wine" "$folder/vudezo.exe" -h </dev/null 2>&1 | tr -d '\r') || true
grep -qx "VUDezo v$version" <<<"$out" || fail "packaged tool's banner is not VUDezo v$version: $out"
names=" $(grep -o '[^,]*$' "$source/devices.cfg" | tail -n +2 | tr -d '\r' | paste -sd' ' |
  sed 's/ /  /g') "
[ "$(tail -n 1 <<<"$out")" = "$names" ] || fail "packaged tool lists: $(tail -n 1 <<<"$out")"

rm -rf "$scratch"
echo "$(basename "$zip"): ok"
