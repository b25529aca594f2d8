#!/usr/bin/env bash
# Outputs on a FAT file system, as on the USB stick a line carries to a standalone programmer:
# no modes, no owners, no hard links, no unnamed files. A single run, a run over an earlier
# file, a batch with a ledger, a batch over an earlier batch, and a batch whose commit fails
# midway, which must leave every earlier file as it was. Mounted with fusefat; skipped (77)
# where FUSE cannot be used.
#   usb_stick.sh VUDEZO DEVICES_CFG
set -uo pipefail
vudezo=$(readlink -f "$1")
devices=$(readlink -f "$2")
here=$(cd "$(dirname "$0")" && pwd)
"$here/../../scripts/ensure-packages.sh" fusefat:fusefat /usr/sbin/mkfs.fat:dosfstools \
  fusermount:fuse >/dev/null 2>&1
for tool in fusefat mkfs.fat fusermount; do
  command -v "$tool" >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
  command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done
[ -c /dev/fuse ] || { echo "SKIP: /dev/fuse is not there"; exit 77; }

scratch=$(mktemp -d)
stick=$scratch/m
cleanup() {
  cd / || true
  fusermount -u "$stick" 2>/dev/null
  rm -rf "$scratch"
}
trap cleanup EXIT
mkdir "$stick"
dd if=/dev/zero of="$scratch/fat.img" bs=1M count=16 2>/dev/null
mkfs.fat "$scratch/fat.img" >/dev/null || { echo "SKIP: mkfs.fat failed"; exit 77; }
fusefat -o rw+ "$scratch/fat.img" "$stick" >/dev/null 2>&1 ||
  { echo "SKIP: fusefat cannot mount here"; exit 77; }

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
cp "$devices" "$stick/devices.cfg"
cd "$stick" || exit 1
run() { "$vudezo" "$@" >"$scratch/console" 2>&1; }

run -dZELdev20 -e -ovone.svf || fail "a single run: $(tail -n 2 "$scratch/console")"
grep -q '^// VUDezo' one.svf || fail "a single run wrote no SVF file"
run -dZELdev20 -e -s -ovone.svf || fail "a run over an earlier file: $(tail -n 2 "$scratch/console")"
grep -q 'signature' one.svf || grep -q 'SDR' one.svf || fail "the earlier file was not replaced"
run -dZELdev20 -ue0x10 -un3 -ovu{n}.svf -ouledger.tsv ||
  fail "a batch with a ledger: $(tail -n 2 "$scratch/console")"
rows=$(awk '!/^#/' ledger.tsv | wc -l)
[ "$rows" -eq 3 ] || fail "the ledger holds $rows rows, not 3"
sha256sum --status -c <(awk '!/^#/' ledger.tsv | cut -f6,7 | awk '{print $2"  "$1}') ||
  fail "the ledger's digests are not its files'"
# Over the earlier batch's files: a batch of another ledger (its own never replaces them).
run -dZELdev20 -ue0x10 -un3 -us7 -ovu{n}.svf -ouledger2.tsv ||
  fail "a batch over an earlier batch: $(tail -n 2 "$scratch/console")"
grep -q '^3	9	' ledger2.tsv || fail "the second batch's ledger is not in place"

# A commit that fails midway: the XSVF name turns into a folder while the run waits for the
# map's reader (a FIFO off the stick), after the SVF files are written.
for f in u1.svf u2.svf u3.svf ledger2.tsv; do cp "$f" "$scratch/$f.before"; done
mkfifo "$scratch/map.fifo"
"$vudezo" -dZELdev20 -ue0x10 -un1 -us20 -ovu3.svf -oxu3.xsvf -om"$scratch/map.fifo" \
  >"$scratch/console" 2>&1 &
pid=$!
for _ in $(seq 100); do
  [ "$(ls -A | grep -c '\.vz\.')" -ge 2 ] && break
  sleep 0.05
done
mkdir u3.xsvf
timeout 20 cat "$scratch/map.fifo" >/dev/null
wait "$pid"
status=$?
[ "$status" -eq 1 ] || fail "the failing commit ended $status: $(tail -n 2 "$scratch/console")"
for f in u1.svf u2.svf u3.svf ledger2.tsv; do
  cmp -s "$f" "$scratch/$f.before" || fail "$f changed in a failed commit"
done
rmdir u3.xsvf
left=$(ls -A | grep '\.vz\.')
[ -z "$left" ] || fail "left on the stick: $left"

[ "$failures" -eq 0 ] || exit 1
echo "all cases passed on FAT"
