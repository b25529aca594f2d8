#!/usr/bin/env bash
# Names that lead to one file on Windows, under wine: names that differ in case only, a short
# (8.3) name of a long one, a drive-letter path against a relative one. An output so named
# against another output, the HEX input or the device file is refused before anything is
# written, status 1, the file as it was; two files of their own are written.
#   places_test.sh VUDEZO_EXE GOLDEN_INPUTS SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
exe=$1 inputs=$2 scratch=$3
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/sub"
cp "$inputs"/* "$scratch/"
cd "$scratch"
run() { "$wine" "$exe" -dWork4 -e "$@" </dev/null 2>&1 | tr -d '\r'; }
# refused MESSAGE ARGS...: the run ends with status 1 and says MESSAGE, and the folder is as it
# was.
refused() {
  local want=$1 before out status
  shift
  before=$(find . -type f -exec md5sum {} + | sort)
  set +e
  out=$(run "$@")
  status=$?
  set -e
  [ "$status" = 1 ] || fail "$* ended with status $status: $out"
  grep -qxF "$want" <<<"$out" || fail "$* did not say \"$want\": $out"
  [ "$(find . -type f -exec md5sum {} + | sort)" = "$before" ] || fail "$* changed the folder"
}

echo "an earlier run's file" >earlier.svf
echo "an earlier run's file" >"long output name.svf"
short=$("$wine" cmd /c 'dir /x' 2>/dev/null | tr -d '\r' |
  sed -n 's/.* \([^ ]*~[^ ]*\) long output name\.svf$/\1/p')
[ -n "$short" ] || fail "wine gave no short name of 'long output name.svf'"
drive="Z:$(tr '/' '\\' <<<"$scratch")"

refused "The XSVF output file cannot be the SVF output file." -ovout.svf -oxOUT.svf
refused "The map output file cannot be the SVF output file." -ovearlier.svf -omEARLIER.SVF
refused "The SVF output file cannot be the FLASH input file." -ifsix.hex -pf -ovSIX.HEX
refused "The SVF output file cannot be the device file." -ovDevices.Cfg
refused "The map output file cannot be the SVF output file." "-ovlong output name.svf" "-om$short"
refused "The XSVF output file cannot be the SVF output file." '-ovsub\new.svf' \
  "-ox${drive^^}\\SUB\\NEW.SVF"

out=$(run -ovout.svf -oxout.xsvf) || fail "two outputs of their own: $out"
[ -s out.svf ] && [ -s out.xsvf ] || fail "two outputs of their own were not both written"

cd /
rm -rf "$scratch"
echo "names of one file by case, short name and drive letter refused; two files written: ok"
