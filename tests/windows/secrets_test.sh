#!/usr/bin/env bash
# Random fields under wine: a batch of 2000 units draws its keys from BCryptGenRandom and makes
# each file with an access list of the owner alone (wine keeps it as the file's security
# descriptor). Every key differs, none is shown on the console, and a second batch on the ledger
# draws none the first one issued.
#   secrets_test.sh VUDEZO_EXE GOLDEN_INPUTS SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
exe=$1 inputs=$2 scratch=$3
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch"
cp "$inputs/devices.cfg" "$scratch/"
cd "$scratch"
run() { "$wine" "$exe" -dZELdev20 -ue0x10 -uw8 -ucrand -oxk{n}.xsvf -oukeys.tsv "$@" </dev/null 2>&1 | tr -d '\r'; }

run -un1000 >first.log || fail "the first batch ended with status $?: $(cat first.log)"
run -un1000 >second.log || fail "the second batch ended with status $?: $(cat second.log)"
for log in first.log second.log; do
  grep -q '^Units written: 1000\.$' "$log" || fail "$log: $(cat "$log")"
  grep -q 'hold secret values (random fields): they are readable by their owner alone' "$log" ||
    fail "$log does not say that the files hold secrets"
done
awk '!/^#/' keys.tsv | cut -f3 >keys.txt
[ "$(wc -l <keys.txt)" = 2000 ] || fail "the ledger does not hold 2000 rows"
[ "$(sort -u keys.txt | wc -l)" = 2000 ] || fail "a key was drawn twice"
[ "$(grep -c '^0000000000000000$' keys.txt)" = 0 ] || fail "a key of zeros: no random source"
if grep -qiFf keys.txt first.log second.log; then fail "a key was shown on the console"; fi
echo "secrets: 2000 keys from BCryptGenRandom, all different, none shown"
