#!/usr/bin/env bash
# The reports of zelsim --play on a few fixed files (inputs/: a program in page load with its
# map, the same as XSVF, one with a TDO digit changed, unit files with their ledger), against the
# reports kept in expected/. They are the same on every system: the POSIX build runs this with
# zelsim, the Windows build with zelsim.exe under wine, so both give the report that is kept.
# UPDATE=1 writes the expected reports afresh.
#
# Usage: play_reports.sh ZELSIM [RUNNER]   (RUNNER: wine, for zelsim.exe)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
zelsim=$1
runner=(${2:+"$2"})
work=$(mktemp -d "${TMPDIR:-/tmp}/play_reports.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp -r "$here/inputs/." "$work"
cd "$work" || exit 1

# Each case: its name, then zelsim's options after the device.
cases=(
  "svf|--tck-khz 1000 --play common.svf --map common.map --expect-flash image.hex"
  "xsvf|--tck-khz 1000 --play common.xsvf --player libxsvf --map common.map"
  "digit|--tck-khz 1000 --play digit.svf --map common.map --expect-flash image.hex"
  "units|--play common.svf --each units/*.svf --ledger ledger.tsv"
  "another_unit|--play common.svf units/unit-3.svf --ledger ledger.tsv --unit 2"
)
failed=0
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -r -a args <<<"${c#*|}"
  rm -f report.txt
  "${runner[@]}" "$zelsim" --device ZELdev20 --device-file devices.cfg "${args[@]}" \
    --report report.txt >console.txt 2>&1
  status=$?
  { echo "status $status"; tr -d '\r' <report.txt; } >got.txt
  if [ -n "${UPDATE:-}" ]; then
    cp got.txt "$here/expected/$name.txt"
  elif ! diff -u "$here/expected/$name.txt" got.txt; then
    echo "FAILED: the report of $name is not the one kept"
    failed=1
  fi
done
[ "$failed" = 0 ] && echo "play reports: as kept"
exit "$failed"
