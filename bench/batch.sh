#!/usr/bin/env bash
# Benchmark of batches of units. Two cases: unit files of the EEPROM form (a 4-byte field alone)
# and whole files of a 16 KiB flash image in page load with the field patched in. For each, the
# batch's time is set beside:
#   - as many separate runs of one unit each, from a shell loop (timed over a sample of runs and
#     scaled to the batch's count), which is what a user without batches does;
#   - the floor (bench/batch_floor.c, static): as many new files of the same bytes on every core,
#     formatting nothing: the least time any program can take to leave those files.
# It also prints the batch's peak resident memory, and that of a batch a tenth as large, which
# must not grow with the count beyond the ledger's rows.
#
# With -s, it measures instead how a batch scales: EEPROM unit files at 10^4, 10^5 and 10^6
# units (the counts of -s, comma-separated), each once, with its seconds and peak memory per unit.
#
# Usage: bench/batch.sh [-x vudezo] [-d folder] [-u units] [-w units] [-r runs] [-k] [-s counts]
#   -x  the executable (default: build-bench/vudezo of this repository)
#   -d  folder for the files (default: a new folder under /tmp, removed at the end unless -k)
#   -u  units of the EEPROM form (default: 10000)
#   -w  whole files (default: 1000)
#   -r  timed runs of each batch and of the floor; the median is printed (default: 5)
#   -k  keep the default folder
#   -s  the scale case alone, at these counts (default with -s: 10000,100000,1000000)
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vudezo="$repo/build-bench/vudezo"
dir=""
units=10000
wholes=1000
runs=5
keep=0
scale=""
while getopts "x:d:u:w:r:ks:h" opt; do
  case $opt in
    x) vudezo=$OPTARG ;;
    d) dir=$OPTARG ;;
    u) units=$OPTARG ;;
    w) wholes=$OPTARG ;;
    r) runs=$OPTARG ;;
    k) keep=1 ;;
    s) scale=$OPTARG ;;
    *) sed -n '/^# Usage/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
"$repo/scripts/ensure-packages.sh" srec_cat:srecord /usr/bin/time:time cc:gcc >&2 || exit 1
vudezo=$(cd "$(dirname "$vudezo")" && pwd)/$(basename "$vudezo")
[ -x "$vudezo" ] || { echo "no executable $vudezo (build it first, or give -x)" >&2; exit 1; }
if [ -z "$dir" ]; then
  dir=$(mktemp -d /tmp/vudezo-batch.XXXXXX)
  [ $keep -eq 1 ] || trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
cd "$dir"
cp "$repo/devices.cfg" devices.cfg
echo "file system of $dir: $(stat -f -c %T .), $(nproc) cores"
cc -O2 -static -pthread -o batch_floor "$repo/bench/batch_floor.c" 2>/dev/null ||
  cc -O2 -pthread -o batch_floor "$repo/bench/batch_floor.c"

# A 16 KiB image less its last 4 bytes, where the field goes: random bytes from a Lehmer
# generator, as bench/run.sh makes them.
LC_ALL=C awk -v n=16380 -v x=1016 'BEGIN {
  for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", int(x / 8388608) % 256 }
}' >image.bin
srec_cat image.bin -binary -o image.hex -intel
rm -f image.bin

now() { date +%s%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }

# case NAME COUNT OPTIONS...: the batch, separate runs and the floor; one line of figures.
run_case() {
  local name=$1 count=$2
  shift 2
  local batch=() floor=() t0 bytes sample=200 one sep rss rss10
  for _ in $(seq "$runs"); do
    rm -rf out && mkdir out
    t0=$(now)
    "$vudezo" "$@" -un"$count" "-ovout/u{n}.svf" >/dev/null
    batch+=($(($(now) - t0)))
  done
  bytes=$(($(du -sb --apparent-size out | cut -f1) - $(stat -c %s out)))
  for _ in $(seq "$runs"); do
    rm -rf floor && mkdir floor
    t0=$(now)
    ./batch_floor $((bytes / count)) "$count" floor
    floor+=($(($(now) - t0)))
  done
  rm -rf out floor && mkdir out
  t0=$(now)
  for i in $(seq "$sample"); do "$vudezo" "$@" -us"$i" "-ovout/s.svf" >/dev/null; done
  one=$((($(now) - t0) / sample))
  sep=$((one * count))
  rss=$(/usr/bin/time -f %M "$vudezo" "$@" -un"$count" "-ovout/u{n}.svf" 2>&1 >/dev/null | tail -1)
  rm -rf out && mkdir out
  rss10=$(/usr/bin/time -f %M "$vudezo" "$@" -un$((count / 10)) "-ovout/u{n}.svf" 2>&1 \
    >/dev/null | tail -1)
  rm -rf out
  local b f
  b=$(median "${batch[@]}")
  f=$(median "${floor[@]}")
  printf '%-8s %7d %9d %9s %8.0f %9s %8.4f %9s %7.2f %8d %8d\n' "$name" "$count" \
    $((bytes / count)) "$(seconds "$b")" "$(awk -v n="$count" -v b="$b" 'BEGIN { print n / b * 1e9 }')" \
    "$(seconds "$sep")" "$(awk -v b="$b" -v s="$sep" 'BEGIN { print b / s }')" \
    "$(seconds "$f")" "$(awk -v b="$b" -v f="$f" 'BEGIN { print b / f }')" "$rss" "$rss10"
}

if [ -n "$scale" ]; then
  # The memory of the process before any unit: what the units add is the rest.
  base=$(/usr/bin/time -f %M "$vudezo" -dZELdev20 -ue0x10 -uw4 -us1 -un1 -ovbase.svf 2>&1 >/dev/null | tail -1)
  echo "open files: soft $(ulimit -Sn), hard $(ulimit -Hn); one unit's run peaks at $base KiB"
  printf '%-9s %9s %11s %9s %12s\n' units "batch s" "us/unit" "RSS KiB" "bytes/unit"
  for count in ${scale//,/ }; do
    rm -rf out && mkdir out
    t0=$(now)
    rss=$(/usr/bin/time -f %M "$vudezo" -dZELdev20 -ue0x10 -uw4 -us1 -un"$count" "-ovout/u{n}.svf" \
      -ouledger.tsv 2>&1 >/dev/null | tail -1)
    t=$(($(now) - t0))
    printf '%-9d %9s %11.1f %9d %12.0f\n' "$count" "$(seconds "$t")" \
      "$(awk -v t="$t" -v n="$count" 'BEGIN { print t / n / 1000 }')" "$rss" \
      "$(awk -v r="$rss" -v b="$base" -v n="$count" 'BEGIN { print (r - b) * 1024 / n }')"
    rm -rf out ledger.tsv
  done
  exit 0
fi

echo "median of $runs runs; separate runs: $((200)) runs from a shell loop, scaled to the count"
printf '%-8s %7s %9s %9s %8s %9s %8s %9s %7s %8s %8s\n' case units "bytes/u" "batch s" \
  "units/s" "sep. s" "b/sep" "floor s" "b/floor" "RSS KiB" "RSS/10"
run_case eeprom "$units" -dZELdev20 -ue0x10 -uw4 -us1
run_case whole "$wholes" -dZELdev20 -ifimage.hex -pf -vf -mp -uf0x3FFC -uw4 -us1
