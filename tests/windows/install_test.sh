#!/usr/bin/env bash
# Installs the Windows build into a scratch folder (with a blank in its path) and runs the
# installed vudezo.exe under wine the way a user does: from an empty folder it must find the
# device file beside it, a devices.cfg of the current folder must win over it, and a copy with
# no device file beside it must report the missing file as the tool always has.
#   install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
cmake=$1 build=$2 source=$3 version=$4 scratch=$5
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
prefix="$scratch/Program Files/VUDezo"
mkdir -p "$scratch/empty" "$scratch/own" "$scratch/lone"
"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

# The configure leaves the manual out, with a warning, where no converter made its HTML.
manual=0
[ -f "$build/man/vudezo.html" ] && manual=1
expected=(vudezo.exe devices.cfg README.txt)
[ $manual = 1 ] && expected+=(vudezo.html)
for licence in LICENSE COPYING; do
  [ -f "$source/$licence" ] && expected+=("$licence.txt")
done
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$actual"))"
cmp -s "$source/devices.cfg" "$prefix/devices.cfg" || fail "installed devices.cfg differs"
[ $manual = 0 ] || grep -q "VUDezo $version" "$prefix/vudezo.html" || fail "vudezo.html does not carry version $version"
[ $manual = 0 ] || grep -q "<title>VUDEZO(1)</title>" "$prefix/vudezo.html" || fail "vudezo.html is no manual page"

# The device names as the help screen lists them: " a  b  c ".
names=" $(grep -o '[^,]*$' "$source/devices.cfg" | tail -n +2 | tr -d '\r' | paste -sd' ' |
  sed 's/ /  /g') "
# The console's lines end in CR LF; compared here without the CR.
run_in() { (cd "$1" && shift && "$wine" "$@" </dev/null 2>&1 | tr -d '\r'); }

out=$(run_in "$scratch/empty" "$prefix/vudezo.exe" -h) || true
grep -qx "VUDezo v$version" <<<"$out" || fail "banner is not VUDezo v$version: $out"
[ "$(tail -n 1 <<<"$out")" = "$names" ] ||
  fail "help from an empty folder lists '$(tail -n 1 <<<"$out")', not '$names'"

# An erase run from the empty folder writes a complete file, in LF, with the shipped device.
run_in "$scratch/empty" "$prefix/vudezo.exe" -dZELdev20 -e -s -t2 -ovout.svf >"$scratch/run.log" ||
  { cat "$scratch/run.log"; fail "erase run failed"; }
svf="$scratch/empty/out.svf"
[ -f "$svf" ] || { cat "$scratch/run.log"; fail "erase run wrote no out.svf"; }
! grep -q $'\r' "$svf" || fail "out.svf has CR characters"
grep -qx "SDR 15 TDI(2380);" "$svf" || fail "out.svf lacks the chip erase"
for byte in 5e 94 03; do
  grep -q "TDO(00$byte) MASK(00ff);" "$svf" || fail "out.svf lacks signature byte $byte"
done
[ "$(tail -n 1 "$svf")" = "// =============== EOF" ] || fail "out.svf is not complete"
[ ! -e "$scratch/empty/devices.cfg" ] || fail "the run left a devices.cfg in the folder"

# A device file of the current folder replaces the shipped one.
printf 'own-list\n0x01,0x01,1024,64,2,1,0x123456,0,32,5,10,9,MyBoardZEL\n' \
  >"$scratch/own/devices.cfg"
out=$(run_in "$scratch/own" "$prefix/vudezo.exe" -h) || true
[ "$(tail -n 1 <<<"$out")" = " MyBoardZEL " ] ||
  fail "help with a device file in the folder lists '$(tail -n 1 <<<"$out")'"

# A copy with nothing beside it reports the missing file and refuses a run.
cp "$prefix/vudezo.exe" "$scratch/lone/"
out=$(run_in "$scratch/empty" "$scratch/lone/vudezo.exe" -h) || true
[ "$(tail -n 3 <<<"$out")" = $'Supported devices:\n\nError reading Device configuration file.' ] ||
  fail "help without any device file ends with '$(tail -n 3 <<<"$out")'"
set +e
out=$(run_in "$scratch/empty" "$scratch/lone/vudezo.exe" -dZELdev20 -e -ovnone.svf)
status=$?
set -e
[ "$status" = 1 ] || fail "a run without any device file ended with status $status"
grep -qx "Error reading Device configuration file." <<<"$out" || fail "no message for the missing file"
[ ! -e "$scratch/empty/none.svf" ] || fail "a run without any device file wrote its output"

rm -rf "$scratch"
echo "installed folder and installed vudezo.exe: ok"
