#!/usr/bin/env bash
# End-to-end benchmark of vudezo against the least time any writer can take. For every case the
# time vudezo takes to write its file is set beside two others, timed round by round in the
# same run: the floor (bench/floor.c, built static here: it writes as many bytes of new file from
# one reused 64 KiB buffer in whole-block write() calls, formatting nothing), the floor that sets
# room aside on the disk ahead of its writes as vudezo does (floor -r), and `cat` copying
# vudezo's own output into a new file. Every side writes a new file at every run: its output is
# removed before the run, outside the timing, because truncating a large old file inside one
# side's timing costs it milliseconds that the other side does not pay. The peak resident memory
# of each run is set beside that of `vudezo -h`.
#
# Images are random, from fixed seeds, so every run and every machine writes the same files.
# Needs hyperfine, srec_cat (srecord), GNU time and a C compiler; as root, missing ones are
# installed (scripts/ensure-packages.sh). The folder should be on the file system the figures
# are meant for: tmpfs writes far faster than a disk's.
#
# Usage: bench/run.sh [-x vudezo] [-d folder] [-s "16 64 128"] [-r runs] [-n rounds] [-k]
#   -x  the executable (default: build-bench/vudezo of this repository)
#   -d  folder for images and outputs (default: a new folder under /tmp, removed at the end
#       unless -k); outputs and their copies stay in it when it is given
#   -s  flash image sizes in KiB (default: 16 64 128)
#   -r  timed runs of each command per round (default: 10)
#   -n  rounds (default: 5); each round times vudezo, the floor and cat, and the ratios of the
#       round's medians are taken per round, so a burst of load on the machine hits all sides
#       alike; printed are the medians over the rounds and the spread (least to greatest) of
#       the per-round ratios
#   -k  keep the default folder
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vudezo="$repo/build-bench/vudezo"
dir=""
sizes="16 64 128"
runs=10
rounds=5
keep=0

while getopts "x:d:s:r:n:kh" opt; do
  case $opt in
    x) vudezo=$OPTARG ;;
    d) dir=$OPTARG ;;
    s) sizes=$OPTARG ;;
    r) runs=$OPTARG ;;
    n) rounds=$OPTARG ;;
    k) keep=1 ;;
    *) sed -n '/^# Usage/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done

# --- tools ------------------------------------------------------------------------------------
"$repo/scripts/ensure-packages.sh" hyperfine:hyperfine srec_cat:srecord /usr/bin/time:time cc:gcc >&2 ||
  exit 1

vudezo=$(cd "$(dirname "$vudezo")" && pwd)/$(basename "$vudezo")
[ -x "$vudezo" ] || { echo "no executable $vudezo (build it first, or give -x)" >&2; exit 1; }

if [ -z "$dir" ]; then
  dir=$(mktemp -d /tmp/vudezo-bench.XXXXXX)
  [ $keep -eq 1 ] || trap 'rm -rf "$dir"' EXIT
fi
mkdir -p "$dir"
cd "$dir"
cp "$repo/devices.cfg" devices.cfg
echo "file system of $dir: $(stat -f -c %T .)"

# The floor is static like vudezo, so neither side pays for dynamic loading.
cc -O2 -static -o floor "$repo/bench/floor.c" 2>/dev/null ||
  { echo "cannot link the floor statically; it is dynamic, and slower to start" >&2
    cc -O2 -o floor "$repo/bench/floor.c"; }

# --- images -----------------------------------------------------------------------------------
# Bytes from a Lehmer generator (exact in awk's doubles), turned into Intel HEX by srec_cat with
# segment addressing, so images above 64 KiB use type 02 records.
make_image() {  # name bytes seed
  LC_ALL=C awk -v n="$2" -v x="$3" 'BEGIN {
    for (i = 0; i < 8; i++) x = (x * 48271) % 2147483647
    for (i = 0; i < n; i++) { x = (x * 48271) % 2147483647; printf "%c", int(x / 8388608) % 256 }
  }' >"$1.bin"
  srec_cat "$1.bin" -binary -o "$1.hex" -intel --address-length=3
  rm -f "$1.bin"
}

for kib in $sizes; do make_image "flash$kib" $((kib * 1024)) $((1000 + kib)); done
make_image eeprom4 4096 4004

# --- measuring --------------------------------------------------------------------------------
peak_rss() {  # command...: the largest of three runs, KiB
  local best=0 kb
  for _ in 1 2 3; do
    /usr/bin/time -v -o rss.txt "$@" >/dev/null 2>&1 || true
    kb=$(awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' rss.txt)
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}

median() {  # numbers...
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Median times in seconds of commands given as "name=command" words, each run after its
# preparation (the matching word of `preps`, outside the timing). The commands are started
# straight, without a shell (whose start-up hyperfine would estimate and subtract, too roughly
# for runs of a millisecond); with an output file, hyperfine creates it anew for every run
# and hands it to the command as its standard output, as a shell's redirection would.
hyper() {  # csv output|- "prep..." name=command...
  local csv=$1 output=$2 preps=$3 named prep
  shift 3
  local args=(--style none --warmup 3 --runs "$runs" --ignore-failure --export-csv "$csv" -N)
  [ "$output" != - ] && args+=("--output=./$output")
  for prep in $preps; do args+=(--prepare "${prep//+/ }"); done
  for named in "$@"; do args+=(-n "${named%%=*}" "${named#*=}"); done
  hyperfine "${args[@]}" >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$csv"
}

# Rounds of vudezo, floor and cat, each removing its output before every run; prints the median
# times and, for each ratio, its median and least and greatest value over the rounds.
timings() {  # name output-bytes vudezo-args...
  local name=$1 bytes=$2
  shift 2
  local tv=() tf=() tc=() rf=() rr=() rc=() a b c r
  for _ in $(seq "$rounds"); do
    read -r a b r < <(hyper "$name.csv" - "rm+-f+$name.out rm+-f+$name.floor rm+-f+$name.room" \
      "vudezo=$(printf '%q ' "$vudezo" "$@")" "floor=./floor $bytes $name.floor" \
      "room=./floor -r $bytes $name.room")
    read -r c < <(hyper "$name.cat.csv" "$name.cat" "rm+-f+$name.cat" "cat=cat $name.ref")
    rm -f "$name.out" "$name.floor" "$name.room" "$name.cat"
    tv+=("$a")
    tf+=("$b")
    tc+=("$c")
    rf+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
    rr+=("$(awk -v a="$a" -v b="$r" 'BEGIN { print a / b }')")
    rc+=("$(awk -v a="$a" -v b="$c" 'BEGIN { print a / b }')")
  done
  local sf sr sc
  sf=$(printf '%s\n' "${rf[@]}" | sort -g)
  sr=$(printf '%s\n' "${rr[@]}" | sort -g)
  sc=$(printf '%s\n' "${rc[@]}" | sort -g)
  echo "$(median "${tv[@]}") $(median "${tf[@]}") $(median "${tc[@]}")" \
    "$(median "${rf[@]}") $(head -1 <<<"$sf") $(tail -1 <<<"$sf")" \
    "$(median "${rr[@]}") $(head -1 <<<"$sr") $(tail -1 <<<"$sr")" \
    "$(median "${rc[@]}") $(head -1 <<<"$sc") $(tail -1 <<<"$sc")"
}

help_rss=$(peak_rss "$vudezo" -h)
help_time=$(hyper help.csv - "" "help=$(printf '%q' "$vudezo") -h")

echo "median of $rounds rounds of $runs runs; ratios: median [least-greatest] over the rounds"
printf '%-14s %5s %10s %8s %8s %8s %18s %18s %18s %6s %6s\n' case image "out bytes" "vudezo" \
  "floor" "cat" "x floor" "x floor -r" "x cat" "MB/s" "+KiB"
results=()
run_case() {  # name image-bytes vudezo-args... (the output option names "$name.out")
  local name=$1 bytes=$2
  shift 2
  local cmd=("$@")
  "$vudezo" "${cmd[@]}" >/dev/null || { echo "$name: vudezo failed" >&2; exit 1; }
  mv "$name.out" "$name.ref"
  local size rss
  size=$(stat -c %s "$name.ref")
  read -r tv tf tc qf lf hf qr lr hr qc lc hc < <(timings "$name" "$size" "${cmd[@]}")
  rss=$(peak_rss "$vudezo" "${cmd[@]}")
  rm -f "$name.out"
  awk -v n="$name" -v b="$bytes" -v s="$size" -v tv="$tv" -v tf="$tf" -v tc="$tc" \
    -v qf="$qf" -v lf="$lf" -v hf="$hf" -v qr="$qr" -v lr="$lr" -v hr="$hr" \
    -v qc="$qc" -v lc="$lc" -v hc="$hc" \
    -v r="$rss" -v h="$help_rss" \
    'BEGIN { printf "%-14s %4dK %10d %6.2fms %6.2fms %6.2fms %5.2f [%4.2f-%4.2f] %5.2f [%4.2f-%4.2f] %5.2f [%4.2f-%4.2f] %6.0f %6d\n",
             n, b / 1024, s, tv * 1000, tf * 1000, tc * 1000, qf, lf, hf, qr, lr, hr, qc, lc, hc,
             s / tv / 1e6, r - h }'
  results+=("$name $bytes $tv")
}

for kib in $sizes; do
  img="-ifflash$kib.hex"
  run_case "serial-t1-$kib" $((kib * 1024)) -dzeldev900 "$img" -e -pf -vf -t1 "-ovserial-t1-$kib.out"
  run_case "serial-t3-$kib" $((kib * 1024)) -dzeldev900 "$img" -e -pf -vf -t3 "-ovserial-t3-$kib.out"
  run_case "pageload-$kib" $((kib * 1024)) -dzeldev900 "$img" -e -pf -vf -mp "-ovpageload-$kib.out"
  run_case "xsvf-serial-$kib" $((kib * 1024)) -dzeldev900 "$img" -e -pf -vf "-oxxsvf-serial-$kib.out"
  run_case "xsvf-page-$kib" $((kib * 1024)) -dzeldev900 "$img" -e -pf -vf -mp "-oxxsvf-page-$kib.out"
done
run_case "eeprom-page-4" 4096 -dzeldev900 -ieeeprom4.hex -pe -ve "-oveeprom-page-4.out"

# Cost per image byte, per mode and size: as measured, with the start-up of the process and the
# opening of the files in it, and the marginal cost from one size to the next, without them.
if [ "$(wc -w <<<"$sizes")" -gt 1 ]; then
  echo
  printf 'ns per image byte (vudezo -h: %.2f ms)\n' "$(awk -v t="$help_time" 'BEGIN { print t * 1000 }')"
  for mode in serial-t1 serial-t3 pageload xsvf-serial xsvf-page; do
    printf '%s\n' "${results[@]}" | awk -v m="$mode" -v sizes="$sizes" '
      { t[$1] = $3; b[$1] = $2 }
      END {
        k = split(sizes, s, " ")
        line = sprintf("%-10s", m)
        for (i = 1; i <= k; i++) {
          n = m "-" s[i]
          line = line sprintf("  %sK %.1f", s[i], t[n] / b[n] * 1e9)
        }
        first = m "-" s[1]; last = m "-" s[k]
        line = line sprintf("  (%sK/%sK %.2f)", s[k], s[1], (t[last] / b[last]) / (t[first] / b[first]))
        for (i = 2; i <= k; i++) {
          p = m "-" s[i - 1]; n = m "-" s[i]
          line = line sprintf("  marginal %s-%sK %.1f", s[i - 1], s[i], (t[n] - t[p]) / (b[n] - b[p]) * 1e9)
        }
        print line
      }'
  done
fi
echo
echo "folder: $dir"
