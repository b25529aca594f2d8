#!/usr/bin/env bash
# Benchmark of zelsim --play on the largest serial SVF file the tool writes (a 128 KiB flash
# image of ZELdev900, about 15.8 MB), with its waits in milliseconds (-ws, the default) and in
# TCK cycles (-wc1000), against OpenOCD replaying the same file to zelsim over the port. For
# each it prints the file's size and TCK cycles, the median wall time and peak memory of the
# play over the runs, its seconds per MB of SVF and per million TCK cycles, and OpenOCD's time
# (one run: it takes long). The two must agree on the chip and on the cycles, less OpenOCD's
# examination of the chain.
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
  local out=$1
  shift
  /usr/bin/time -f '%e %M' -o "$out.time" "$@" >"$out.log" 2>&1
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
