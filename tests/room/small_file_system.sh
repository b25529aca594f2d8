#!/usr/bin/env bash
# A batch that its folder's file system has no room for is refused before it writes anything,
# with the figures: on a tmpfs of 2 MB and 400 files, mounted in a mount namespace of the test's
# own (as root; skipped, 77, otherwise).
#   small_file_system.sh VUDEZO DEVICES_CFG
set -uo pipefail
vudezo=$(readlink -f "$1")
devices=$(readlink -f "$2")
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "SKIP: mounting a small file system needs root and mount namespaces"
  exit 77
fi
[ "${INSIDE_NAMESPACE:-}" = 1 ] || exec env INSIDE_NAMESPACE=1 unshare -m "$0" "$@"

dir=$(mktemp -d)
trap 'cd /; umount "$dir" 2>/dev/null; rm -rf "$dir"' EXIT
mount -t tmpfs -o size=2m,nr_inodes=400 tmpfs "$dir" || { echo "SKIP: no tmpfs"; exit 77; }
cd "$dir" || exit 1
cp "$devices" devices.cfg
# A 16 KiB image with data in every page, as bench/batch.sh makes it.
command -v srec_cat >/dev/null || { echo "SKIP: srec_cat is not installed (srecord)"; exit 77; }
LC_ALL=C awk -v n=16380 -v x=1016 'BEGIN {
  for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", int(x / 8388608) % 256 }
}' >image.bin
srec_cat image.bin -binary -o image.hex -intel
rm image.bin
failures=0
# A ledger's lock file is made once, before the ledger is read, and stays: not a file of the batch.
expect() {  # NAME MESSAGE ARGS...: status 1, the message, and the folder as it was
  local name=$1 message=$2
  shift 2
  local before after out status
  before=$(ls -A | grep -vx "ledger.tsv.lock" | sort)
  out=$("$vudezo" "$@" 2>&1)
  status=$?
  after=$(ls -A | grep -vx "ledger.tsv.lock" | sort)
  [ "$status" -eq 1 ] || { echo "FAIL $name: status $status"; failures=$((failures + 1)); }
  grep -qF "$message" <<<"$out" || { echo "FAIL $name: wanted: $message"; echo "$out" | tail -3; failures=$((failures + 1)); }
  [ "$before" = "$after" ] || { echo "FAIL $name: the folder changed"; failures=$((failures + 1)); }
}
expect "bytes" "The batch would leave 20 files of about 166.5 KB each in ./: 3.4 MB in all, but its file system has" \
  -dZELdev20 -ifimage.hex -pf -vf -mp -uf0x3FFC -uw4 -un20 -ovu{n}.svf
expect "files" "The batch would leave 1000 files in ./, but its file system has room for" \
  -dZELdev20 -ue0x10 -un1000 -ovu{n}.svf
expect "files with a ledger" "The batch would leave 701 files in ./" \
  -dZELdev20 -ue0x10 -un350 -ovu{n}.svf -oxu{n}.xsvf -ouledger.tsv
# What fits is written.
"$vudezo" -dZELdev20 -ue0x10 -un300 -ovu{n}.svf >/dev/null || { echo "FAIL: a batch that fits"; failures=$((failures + 1)); }
[ "$(ls u*.svf | wc -l)" -eq 300 ] || { echo "FAIL: 300 files wanted"; failures=$((failures + 1)); }
[ "$failures" -eq 0 ] || exit 1
echo "all cases passed"
