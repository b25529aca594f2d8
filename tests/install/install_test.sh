#!/usr/bin/env bash
# Installs the build into a scratch prefix (with a blank in its path) and runs the installed tool
# the way a user does: from an empty folder it must find the device file shipped beside it, a
# devices.cfg of the current folder must win over it, and a copy of the tool with no shipped
# file beside it must report the missing file as the tool always has.
#   install_test.sh CMAKE BUILD_DIR VERSION HAS_ZELSIM SOURCE_DEVICES_CFG SCRATCH
set -euo pipefail
cmake=$1 build=$2 version=$3 has_zelsim=$4 devices=$5 scratch=$6

rm -rf "$scratch"
prefix="$scratch/pre fix"
mkdir -p "$scratch/empty" "$scratch/own" "$scratch/lone/bin"
fail() { echo "FAIL: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }

expected=(bin/vudezo share/vudezo/devices.cfg share/man/man1/vudezo.1)
if [ "$has_zelsim" = 1 ]; then expected+=(bin/zelsim share/man/man1/zelsim.1); fi
actual=$(cd "$prefix" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$actual" = "$want" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$want") <(echo "$actual"))"
[ -x "$prefix/bin/vudezo" ] || fail "bin/vudezo is not executable"
cmp -s "$devices" "$prefix/share/vudezo/devices.cfg" || fail "installed devices.cfg differs"
grep -q "^\.TH VUDEZO 1 .*\"VUDezo $version\"" "$prefix/share/man/man1/vudezo.1" ||
  fail "vudezo.1 does not carry version $version"

# The names of the shipped device file, as the help screen lists them: " a  b  c ".
names=" $(grep -o '[^,]*$' "$devices" | tail -n +2 | tr -d '\r' | paste -sd' ' | sed 's/ /  /g') "

help_of() { (cd "$1" && "$2" -h) || true; }
out=$(help_of "$scratch/empty" "$prefix/bin/vudezo")
grep -qx "VUDezo v$version" <<<"$out" || fail "banner is not VUDezo v$version"
[ "$(tail -n 1 <<<"$out")" = "$names" ] ||
  fail "help from an empty folder lists '$(tail -n 1 <<<"$out")', not '$names'"

# --help lists every option, and the manual page documents each one it lists.
out=$(cd "$scratch/empty" && "$prefix/bin/vudezo" --help) || fail "--help ended with status $?"
[ "$(tail -n 1 <<<"$out")" = "$names" ] || fail "--help lists '$(tail -n 1 <<<"$out")', not '$names'"
for option in $(grep '^  -' <<<"$out" | awk '{print $1}' | sed 's/[<[].*//; s/,$//'); do
  grep -qF -- "${option//-/\\-}" "$prefix/share/man/man1/vudezo.1" ||
    fail "vudezo.1 does not document $option"
done

# An erase run from the empty folder writes a complete file and leaves no device file behind.
set +e
(cd "$scratch/empty" && "$prefix/bin/vudezo" -dZELdev20 -e -s -t2 -ovout.svf) >"$scratch/run.log"
status=$?
set -e
[ "$status" = 0 ] || { cat "$scratch/run.log"; fail "erase run ended with status $status"; }
svf="$scratch/empty/out.svf"
[ -f "$svf" ] || fail "erase run wrote no out.svf"
grep -qx "// VUDezo v$version" "$svf" || fail "out.svf lacks the banner"
grep -qx "SDR 15 TDI(2380);" "$svf" || fail "out.svf lacks the chip erase"
# The signature 0x5E9403 comes from the shipped record of ZELdev20.
for byte in 5e 94 03; do
  grep -q "TDO(00$byte) MASK(00ff);" "$svf" || fail "out.svf lacks signature byte $byte"
done
[ "$(tail -n 1 "$svf")" = "// =============== EOF" ] || fail "out.svf is not complete"
[ ! -e "$scratch/empty/devices.cfg" ] || fail "the run left a devices.cfg in the folder"

if [ "$has_zelsim" = 1 ]; then
  # The simulator finds the same shipped file: with no client it gets as far as waiting.
  set +e
  out=$(cd "$scratch/empty" && "$prefix/bin/zelsim" --device ZELdev20 --port 0 --timeout 1)
  status=$?
  set -e
  [ "$status" = 2 ] && grep -q "no client connected" <<<"$out" ||
    fail "installed zelsim from an empty folder (status $status): $out"
  # Its manual page documents every option its help screen lists.
  for option in $("$prefix/bin/zelsim" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    grep -qF -- "${option//-/\\-}" "$prefix/share/man/man1/zelsim.1" ||
      fail "zelsim.1 does not document $option"
  done
fi

# A device file of the current folder replaces the shipped one.
printf 'own-list\n0x01,0x01,1024,64,2,1,0x123456,0,32,5,10,9,MyBoardZEL\n' \
  >"$scratch/own/devices.cfg"
out=$(help_of "$scratch/own" "$prefix/bin/vudezo")
[ "$(tail -n 1 <<<"$out")" = " MyBoardZEL " ] ||
  fail "help with a device file in the folder lists '$(tail -n 1 <<<"$out")'"

# A symbolic link to the installed tool finds the file beside the tool, not beside the link.
ln -s "$prefix/bin/vudezo" "$scratch/lone/bin/vudezo-link"
out=$(help_of "$scratch/empty" "$scratch/lone/bin/vudezo-link")
[ "$(tail -n 1 <<<"$out")" = "$names" ] || fail "help through a symbolic link lists the wrong devices"

# A copy with nothing beside it reports the missing file and refuses a run.
cp "$prefix/bin/vudezo" "$scratch/lone/bin/vudezo"
out=$(help_of "$scratch/empty" "$scratch/lone/bin/vudezo")
[ "$(tail -n 3 <<<"$out")" = $'Supported devices:\n\nError reading Device configuration file.' ] ||
  fail "help without any device file ends with '$(tail -n 3 <<<"$out")'"
set +e
out=$(cd "$scratch/empty" && "$scratch/lone/bin/vudezo" -dZELdev20 -e -ovnone.svf)
status=$?
set -e
[ "$status" = 1 ] || fail "a run without any device file ended with status $status"
grep -qx "Error reading Device configuration file." <<<"$out" || fail "no message for the missing file"
[ ! -e "$scratch/empty/none.svf" ] || fail "a run without any device file wrote its output"

rm -rf "$scratch"
echo "installed tree and installed tool: ok"
