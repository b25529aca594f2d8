#!/usr/bin/env bash
# End-to-end benchmark of vudezo against the floor of its own output: for every case, the time
# to write the SVF file is set beside the time `cat` takes to copy that same file into a new
# file in the same folder, and the peak resident memory of the run beside that of `vudezo -h`.
#
# Images are random, from fixed seeds, so every run and every machine writes the same files.
# Needs hyperfine, srec_cat (srecord) and GNU time; as root, missing ones are installed
# (scripts/ensure-packages.sh).
#
# Usage: bench/run.sh [-x vudezo] [-d folder] [-s "16 64 128"] [-r runs] [-n rounds] [-k]
#   -x  the executable (default: build-bench/vudezo of this repository)
#   -d  folder for images and outputs (default: a new folder under /tmp, removed at the end
#       unless -k); outputs and their copies stay in it when it is given
#   -s  flash image sizes in KiB (default: 16 64 128)
#   -r  timed runs of each command per round (default: 10)
#   -n  rounds (default: 5); each round times vudezo and then cat, and the figures printed are
#       the medians over the rounds, so a burst of load on the machine hits both sides alike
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
"$repo/scripts/ensure-packages.sh" hyperfine:hyperfine srec_cat:srecord /usr/bin/time:time >&2 ||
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

# Median times in seconds of commands given as "name=command" words; both go through the shell,
# whose start-up hyperfine measures and subtracts.
hyper() {  # csv name=command...
  local csv=$1 named
  shift
  local args=(--style none --warmup 3 --runs "$runs" --ignore-failure --export-csv "$csv")
  for named in "$@"; do args+=(-n "${named%%=*}" "${named#*=}"); done
  hyperfine "${args[@]}" >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%s ", $4 } END { print "" }' "$csv"
}

# Rounds of vudezo then cat; prints the median of each and the median of the round ratios.
timings() {  # name output-file vudezo-args...
  local name=$1 file=$2
  shift 2
  local tv=() tc=() tr=() a b
  for _ in $(seq "$rounds"); do
    read -r a b < <(hyper "$name.csv" "vudezo=$(printf '%q ' "$vudezo" "$@")" \
      "cat=cat $file > copy.$file")
    tv+=("$a")
    tc+=("$b")
    tr+=("$(awk -v a="$a" -v b="$b" 'BEGIN { print a / b }')")
  done
  echo "$(median "${tv[@]}") $(median "${tc[@]}") $(median "${tr[@]}")"
}

help_rss=$(peak_rss "$vudezo" -h)
help_time=$(hyper help.csv "help=$(printf '%q' "$vudezo") -h")

printf '%-18s %6s %10s %10s %8s %6s %7s %8s %8s %6s\n' case image "file bytes" "vudezo ms" \
  "cat ms" ratio "MB/s" "RSS KiB" "-h KiB" "+KiB"
results=()
# A case named xsvf-... writes the XSVF file (-ox) instead of the SVF file.
run_case() {  # name image-bytes vudezo-args...
  local name=$1 bytes=$2
  shift 2
  local file=$name.svf option=-ov
  if [ "${name#xsvf-}" != "$name" ]; then file=$name.xsvf option=-ox; fi
  local cmd=("$@" "$option$file")
  "$vudezo" "${cmd[@]}" >/dev/null || { echo "$name: vudezo failed" >&2; exit 1; }
  local size tv tc ratio rss
  size=$(stat -c %s "$file")
  read -r tv tc ratio < <(timings "$name" "$file" "${cmd[@]}")
  rss=$(peak_rss "$vudezo" "${cmd[@]}")
  awk -v n="$name" -v b="$bytes" -v s="$size" -v tv="$tv" -v tc="$tc" -v q="$ratio" \
    -v r="$rss" -v h="$help_rss" \
    'BEGIN { printf "%-18s %5dK %10d %10.2f %8.2f %6.2f %7.0f %8d %8d %6d\n",
             n, b / 1024, s, tv * 1000, tc * 1000, q, s / tv / 1e6, r, h, r - h }'
  results+=("$name $bytes $tv")
}

for kib in $sizes; do
  img="-ifflash$kib.hex"
  run_case "serial-t1-$kib" $((kib * 1024)) -dzeldev900 "$img" -pf -vf -t1
  run_case "serial-t3-$kib" $((kib * 1024)) -dzeldev900 "$img" -pf -vf -t3
  run_case "pageload-$kib" $((kib * 1024)) -dzeldev900 "$img" -pf -vf -mp
  run_case "xsvf-serial-t1-$kib" $((kib * 1024)) -dzeldev900 "$img" -pf -vf -t1
  run_case "xsvf-pageload-$kib" $((kib * 1024)) -dzeldev900 "$img" -pf -vf -mp
done
run_case "eeprom-page-4" 4096 -dzeldev900 -ieeeprom4.hex -pe -ve

# Cost per image byte, per mode and size: as measured, with the start-up of the process and the
# opening of the files in it, and the marginal cost from one size to the next, without them.
if [ "$(wc -w <<<"$sizes")" -gt 1 ]; then
  echo
  printf 'ns per image byte (vudezo -h: %.2f ms)\n' "$(awk -v t="$help_time" 'BEGIN { print t * 1000 }')"
  for mode in serial-t1 serial-t3 pageload xsvf-serial-t1 xsvf-pageload; do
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
