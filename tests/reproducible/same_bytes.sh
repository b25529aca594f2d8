#!/usr/bin/env bash
# The built tool under SOURCE_DATE_EPOCH: two runs with the same inputs and options, in different
# folders, time zones and seconds, write byte-identical files dated in UTC; an unusable value is
# refused with its message and status 1, and leaves no file.
#   same_bytes.sh VUDEZO INPUTS_DIR
set -euo pipefail
bin=$(readlink -f "$1")
inputs=$(readlink -f "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

args=(-dZELdev20 -e -s -ifsix.hex -pf -vf -iesix.hex -pe -ve -f0x99C1 -F -t3 -ovout.svf)
outputs=(out.svf)
args+=(-oxout.xsvf)
outputs+=(out.xsvf)
args+=(-omout.map)
outputs+=(out.map)

run() {  # run FOLDER TZ [VAR=VALUE...]: the tool in a fresh copy of the inputs
  local dir=$work/$1 zone=$2
  shift 2
  mkdir -p "$dir"
  cp "$inputs/devices.cfg" "$inputs/six.hex" "$dir/"
  (cd "$dir" && env -u SOURCE_DATE_EPOCH TZ="$zone" "$@" "$bin" "${args[@]}" >console.out 2>&1)
}

run one UTC+8 SOURCE_DATE_EPOCH=1700000000 || fail "first run: $(cat "$work/one/console.out")"
sleep 1
run two IST-5:30 SOURCE_DATE_EPOCH=1700000000 || fail "second run: $(cat "$work/two/console.out")"
for f in "${outputs[@]}"; do
  cmp "$work/one/$f" "$work/two/$f" || fail "$f differs between the two runs"
done
grep -qx '// This file was made: 11/14/23 22:13:20' "$work/one/out.svf" ||
  fail "date line: $(grep 'This file was made' "$work/one/out.svf")"

# Without the variable the wall clock stands there, in local time, as before.
run wall UTC || fail "run without the variable"
grep -Eqx '// This file was made: [0-9]{2}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}' \
  "$work/wall/out.svf" || fail "no date line without the variable"

for value in '' 'tomorrow' '1700000000 ' '-5' '253402300800'; do
  name=bad$RANDOM
  if run "$name" UTC SOURCE_DATE_EPOCH="$value"; then fail "SOURCE_DATE_EPOCH='$value' taken"; fi
  grep -qxF "SOURCE_DATE_EPOCH is \"$value\": it must be a whole number of seconds since \
1970-01-01 00:00:00 UTC, from 0 to 253402300799." "$work/$name/console.out" ||
    fail "message for '$value': $(cat "$work/$name/console.out")"
  for f in "${outputs[@]}"; do
    [ ! -e "$work/$name/$f" ] || fail "SOURCE_DATE_EPOCH='$value' left $f"
  done
done
echo "reproducible: ok (${outputs[*]})"
