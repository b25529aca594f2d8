#!/usr/bin/env bash
# Runs one golden case of cases.txt with the built vudezo in a scratch folder and compares the
# console output, the exit status and the whole SVF file with tests/golden/expected/<case>.*.
# The date line and the program path in the echoed command line are normalised.
#
# A case that writes out.xsvf has its expected XSVF file in expected/<case>.xsvf. Both are
# compared through their command listings, made by the xsvf_list program that $XSVF_LIST names,
# so a difference shows commands; the listing holds every byte of the file. A case that writes
# out.map has it in expected/<case>.map, compared as it is.
#   run_golden.sh VUDEZO CASE            compare
#   run_golden.sh VUDEZO CASE --update   write the expected files anew (on purpose only)
#   run_golden.sh VUDEZO --update-all    every case anew
# VUDEZO_VALGRIND=1 runs the tool under valgrind, which must report no error.
# VUDEZO_RUNNER runs the tool through a program, split on blanks (vudezo.exe under wine: the
# Windows tests). VUDEZO_CONSOLE_CRLF=1 takes the console to end its lines in CR LF, as a Windows
# console does, and compares it with LF; the SVF file is compared as it is, LF or not.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=$(readlink -f "$1")
name=$2
update=${3:-}

if [ "$name" = "--update-all" ]; then
  grep -v '^#' "$here/cases.txt" | cut -d'|' -f1 | while read -r n; do
    [ -n "$n" ] && "$0" "$bin" "$n" --update
  done
  exit 0
fi

line=$(grep -E "^$name \|" "$here/cases.txt") || { echo "no case $name"; exit 2; }
setup=$(echo "$line" | cut -d'|' -f2 | tr -d ' ')
args=$(echo "$line" | cut -d'|' -f3-)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$here"/inputs/* "$work"/
[ "$setup" = nodevices ] && rm -f "$work/devices.cfg"

# shellcheck disable=SC2206 # the runner is split on blanks on purpose
runner=(${VUDEZO_RUNNER:-})
tool_runner=("${runner[@]}")
if [ "${VUDEZO_VALGRIND:-}" = 1 ]; then
  tool_runner=(valgrind -q --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite
    "--suppressions=$here/valgrind.supp")
fi
set +e
# shellcheck disable=SC2086 # the arguments are split on blanks on purpose
(cd "$work" && "${tool_runner[@]}" "$bin" $args >"$work/console.out" 2>"$work/stderr.out")
status=$?
set -e

normalise() {
  sed -E -e 's|^(// )?(\r?)(// )?This file was made: [0-9/]+ [0-9:]+|\1\3This file was made: MM/DD/YY HH:MM:SS|' \
         -e 's|with this cmd: [^ ]*|with this cmd: vudezo|' "$1"
}
# The listing of an XSVF file, with its date and program path normalised; empty for no file.
xsvf_listing() {
  if [ ! -f "$1" ]; then
    :
  elif [ -z "${XSVF_LIST:-}" ]; then
    echo "XSVF_LIST does not name the xsvf_list program"
  else
    # Under VUDEZO_RUNNER the listing program is the platform's too; its lines may end in CR LF.
    "${runner[@]}" "$XSVF_LIST" "$1" | tr -d '\r' | sed -E \
      -e 's|^XCOMMENT "This file was made: [0-9/]+ [0-9:]+"$|XCOMMENT "This file was made: MM/DD/YY HH:MM:SS"|' \
      -e 's|with this cmd: [^ "]*|with this cmd: vudezo|' ||
      echo "(the listing program ended with status $?)"
  fi
}
if [ "${VUDEZO_CONSOLE_CRLF:-}" = 1 ]; then
  # Every line break must be CR LF (a last line may have none); a bare LF would be a file's
  # line end leaking to the console.
  bare=$({ cat "$work/console.out"; [ -z "$(tail -c 1 "$work/console.out")" ] || printf '\r\n'; } |
    grep -nv $'\r$' || true)
  [ -z "$bare" ] || { echo "console lines that do not end in CR LF:"; echo "$bare"; exit 1; }
  sed -i 's/\r$//' "$work/console.out"
fi
normalise "$work/console.out" >"$work/console"
echo "$status" >"$work/status"
if [ -f "$work/out.svf" ]; then normalise "$work/out.svf" >"$work/svf"; else : >"$work/svf"; fi
xsvf_listing "$work/out.xsvf" >"$work/xsvf"
xsvf_listing "$here/expected/$name.xsvf" >"$work/xsvf.expected"
if [ -f "$work/out.map" ]; then cp "$work/out.map" "$work/map"; else : >"$work/map"; fi
if [ -f "$here/expected/$name.map" ]; then
  cp "$here/expected/$name.map" "$work/map.expected"
else
  : >"$work/map.expected"
fi

if [ "$update" = "--update" ]; then
  cp "$work/console" "$here/expected/$name.console"
  cp "$work/status" "$here/expected/$name.status"
  cp "$work/svf" "$here/expected/$name.svf"
  if [ -f "$work/out.xsvf" ]; then
    cp "$work/out.xsvf" "$here/expected/$name.xsvf"
  else
    rm -f "$here/expected/$name.xsvf"
  fi
  if [ -f "$work/out.map" ]; then
    cp "$work/out.map" "$here/expected/$name.map"
  else
    rm -f "$here/expected/$name.map"
  fi
  echo "updated $name"
  exit 0
fi

fail=0
if [ -s "$work/stderr.out" ]; then
  echo "standard error is not empty:"; cat "$work/stderr.out"; fail=1
fi
for part in status console svf; do
  if ! diff -u "$here/expected/$name.$part" "$work/$part"; then
    echo "-- $name: $part differs"; fail=1
  fi
done
if ! diff -u "$work/xsvf.expected" "$work/xsvf"; then
  echo "-- $name: xsvf differs"; fail=1
fi
if ! diff -u "$work/map.expected" "$work/map"; then
  echo "-- $name: map differs"; fail=1
fi
exit $fail
