#!/usr/bin/env bash
# The ledger under wine, as Windows stations share one: a first batch, then eight batches started
# at once that continue it with -us+ under the ledger's LockFileEx lock. Each ends with status 0,
# the ledger holds every row once, each file's SHA-256 is the one its row names, and the ledger
# alone shows its state.
#   ledger_test.sh VUDEZO_EXE GOLDEN_INPUTS SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
exe=$1 inputs=$2 scratch=$3
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$inputs/devices.cfg" "$scratch/"
cd "$scratch"
run() { "$wine" "$exe" -dZELdev20 -ue0x10 -ovu{n}.svf -ouline.tsv "$@" </dev/null 2>&1 | tr -d '\r'; }

run -us1000 -un5 >first.log || fail "the first batch ended with status $?: $(cat first.log)"
pids=()
for s in 1 2 3 4 5 6 7 8; do
  run -us+ -un10 >"station-$s.log" &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || fail "a station ended with status $?"; done
for s in 1 2 3 4 5 6 7 8; do
  grep -q '^Units written: 10\.$' "station-$s.log" || fail "station $s: $(cat "station-$s.log")"
done
grep -l 'Waiting for the ledger line.tsv' station-*.log >/dev/null ||
  echo "note: no station had to wait"
awk '!/^#/' line.tsv >rows.tsv
[ "$(wc -l <rows.tsv)" = 85 ] || fail "the ledger holds $(wc -l <rows.tsv) rows, not 85"
[ "$(cut -f2 rows.tsv | sort -u | wc -l)" = 85 ] || fail "a serial appears twice"
[ "$(cut -f2 rows.tsv | sort -n | tail -n 1)" = 1084 ] || fail "the serials do not end at 1084"
awk -F'\t' '{ print $7 "  " $6 }' rows.tsv | sha256sum -c --quiet ||
  fail "a file is not the one its row names"
[ -f line.tsv.lock ] && [ ! -s line.tsv.lock ] || fail "no empty lock file beside the ledger"
"$wine" "$exe" -ouline.tsv </dev/null 2>&1 | tr -d '\r' >state.log
grep -qxF "  field eeprom 0x10, 4 bytes: the largest counter value 1084, -us+ starts at 1085" \
  state.log || fail "the ledger's state: $(cat state.log)"
echo "ledger under wine: 9 batches, 85 units, none twice"
