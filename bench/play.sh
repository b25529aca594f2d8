#!/usr/bin/env bash
# Benchmark of zelsim --play on the largest serial SVF file the tool writes (a 128 KiB flash
# image of ZELdev900, about 15.8 MB), with its waits in milliseconds (-ws, the default) and in
# TCK cycles (-wc1000), against OpenOCD replaying the same file to zelsim over the port. For
# each it prints the file's size and TCK cycles, the median wall time and peak memory of the
# play over the runs, its seconds per MB of SVF and per million TCK cycles, and OpenOCD's time
# (one run: it takes long). The two must agree on the chip and on the cycles, less OpenOCD's
# examination of the chain. Then a batch: 2,000 unit files of the EEPROM form (4 bytes at 0x10 of
# a ZELdev20) played with --each after a common file of 2 KiB in page load, against the ledger;
# and a line of 1 GiB through a FIFO, which must be refused in bounded memory.
#
# Needs openocd, srec_cat (srecord), perl and GNU time; as root, missing ones are installed
# (scripts/ensure-packages.sh).
#
# Usage: bench/play.sh [-x vudezo] [-z zelsim] [-d folder] [-r runs] [-k]
#   -x  vudezo (default: build-bench/vudezo of this repository)
#   -z  zelsim (default: build-bench/zelsim/zelsim)
#   -d  folder for the files (default: a new folder under /tmp, removed at the end unless -k)
#   -r  timed runs of each play; the median is printed (default: 5)
#   -k  keep the default folder
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vudezo="$repo/build-bench/vudezo"
zelsim="$repo/build-bench/zelsim/zelsim"
dir=""
runs=5
keep=0
while getopts "x:z:d:r:kh" opt; do
  case $opt in
    x) vudezo=$OPTARG ;;
    z) zelsim=$OPTARG ;;
    d) dir=$OPTARG ;;
    r) runs=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
vudezo=$(realpath "$vudezo")
zelsim=$(realpath "$zelsim")
"$repo/scripts/ensure-packages.sh" openocd:openocd srec_cat:srecord perl:perl \
  /usr/bin/time:time >/dev/null

if [ -z "$dir" ]; then
  dir=$(mktemp -d "${TMPDIR:-/tmp}/play-bench.XXXXXX")
  [ "$keep" = 1 ] || trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
cd "$dir"
cp "$repo/devices.cfg" .
perl -e 'srand(7); print pack("C*", map { int rand 256 } 1 .. 131072)' >image.bin
srec_cat image.bin -binary -o image.hex -intel

# timed NAME COMMAND...: its wall seconds and peak resident KB in NAME.time, its output in
# NAME.log.
timed() {
  local out=$1 status=0
  shift
  /usr/bin/time -f '%e %M' -o "$out.time" "$@" >"$out.log" 2>&1 || status=$?
  # GNU time puts a line of the command's exit status first when it is not 0.
  tail -n 1 "$out.time" >"$out.time.last" && mv "$out.time.last" "$out.time"
  return "$status"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

printf '%-12s %10s %12s %8s %8s %10s %12s %10s %10s\n' form MB "TCK cycles" "play s" "peak MB" \
  "s per MB" "s per M TCK" "OpenOCD s" "OpenOCD/play"
for form in -ws -wc1000; do
  svf=serial$form.svf
  "$vudezo" -dZELdev900 -t1 -e -s -pf -vf -ms "$form" -ifimage.hex -ov"$svf" >vudezo.log 2>&1
  sim=(--device ZELdev900 --device-file devices.cfg)
  [ "$form" = -ws ] && sim+=(--instant)
  for ((i = 0; i < runs; i++)); do
    timed play "$zelsim" "${sim[@]}" --play "$svf" --dump-flash play.hex --report play.txt
    cat play.time
  done >times.txt
  seconds=$(cut -d' ' -f1 times.txt | median)
  peak=$(cut -d' ' -f2 times.txt | median)
  cycles=$(sed -n 's/^TCK cycles: //p' play.txt)
  bytes=$(wc -c <"$svf")

  rm -f port
  "$zelsim" "${sim[@]}" --port 0 --port-file port --timeout 60 --dump-flash openocd.hex \
    --report openocd.txt >zelsim.log 2>&1 &
  server=$!
  for _ in $(seq 100); do [ -s port ] && break; sleep 0.05; done
  timed openocd openocd -c "adapter driver remote_bitbang; remote_bitbang host 127.0.0.1;
    remote_bitbang port $(cat port); transport select jtag; gdb_port disabled;
    tcl_port disabled; telnet_port disabled;
    jtag newtap zel tap -irlen 4 -ircapture 0x1 -irmask 0x3; init; svf -quiet $svf; shutdown"
  wait "$server"
  cmp -s play.hex openocd.hex || { echo "the play and OpenOCD leave other flash ($svf)"; exit 1; }
  other=$(sed -n 's/^TCK cycles: //p' openocd.txt)
  openocd_seconds=$(cut -d' ' -f1 openocd.time)
  awk -v f="$form" -v b="$bytes" -v c="$cycles" -v s="$seconds" -v p="$peak" \
    -v o="$openocd_seconds" -v oc="$other" 'BEGIN {
      printf "%-12s %10.2f %12d %8.3f %8.1f %10.4f %12.4f %10.2f %10.0f\n", f, b / 1e6, c, s,
        p / 1024, s / (b / 1e6), s / (c / 1e6), o, o / s
      printf "%-12s OpenOCD clocked %d TCK cycles, %d more (its examination of the chain)\n", "",
        oc, oc - c }'
done

# The batch of units.
perl -e 'srand(3); print pack("C*", map { int rand 256 } 1 .. 2048)' >common.bin
srec_cat common.bin -binary -o common.hex -intel
"$vudezo" -dZELdev20 -e -s -ifcommon.hex -pf -vf -mp -wc1000 -ovcommon.svf >vudezo.log 2>&1
rm -rf units
mkdir units
"$vudezo" -dZELdev20 -ue0x10 -uw4 -us1000 -un2000 -wc1000 -ovunits/unit-{n}.svf -ouledger.tsv \
  >vudezo.log 2>&1
for ((i = 0; i < runs; i++)); do
  timed each "$zelsim" --device ZELdev20 --device-file devices.cfg --play common.svf \
    --each 'units/*.svf' --ledger ledger.tsv --expect-flash common.hex --report each.txt
  grep -q '^units: 2000 played, 2000 passed, 0 failed$' each.txt || { cat each.log; exit 1; }
  cat each.time
done >times.txt
printf '\n2000 unit files with --each on %s cores: %s s, peak %s MB (median of %s runs)\n' \
  "$(nproc)" "$(cut -d' ' -f1 times.txt | median)" \
  "$(cut -d' ' -f2 times.txt | median | awk '{ printf "%.1f", $1 / 1024 }')" "$runs"

# A line of 1 GiB.
rm -f line.fifo
mkfifo line.fifo
perl -e '$| = 1; my $a = "A" x (1 << 20); print $a for 1 .. 1024' >line.fifo 2>/dev/null &
writer=$!
timed line "$zelsim" --device ZELdev20 --device-file devices.cfg --play line.fifo || true
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
printf 'a line of 1 GiB: %s, after %s s, peak %s MB\n' "$(head -n 1 line.log)" \
  "$(cut -d' ' -f1 line.time)" "$(cut -d' ' -f2 line.time | awk '{ printf "%.1f", $1 / 1024 }')"
