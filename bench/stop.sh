#!/usr/bin/env bash
# How fast a stop signal ends a batch, and what it leaves: RUNS batches of 30,000 EEPROM unit
# files, half over the files of an earlier batch of the same names (named temporary files) and
# half into new names, under a soft limit of 1,024 open files and under the hard limit, each
# sent one of SIGINT, SIGTERM, SIGHUP at a random moment. Prints, for each run, the time from
# the signal to the process's end, and fails when a run left a file of its own or changed an
# earlier file.
#
# Usage: bench/stop.sh [-x vudezo] [-n runs]
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vudezo="$repo/build-bench/vudezo"
runs=40
while getopts "x:n:h" opt; do
  case $opt in
    x) vudezo=$OPTARG ;;
    n) runs=$OPTARG ;;
    *) sed -n '/^# Usage/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 2 ;;
  esac
done
vudezo=$(readlink -f "$vudezo")
[ -x "$vudezo" ] || { echo "no executable $vudezo (build it first, or give -x)" >&2; exit 1; }
dir=$(mktemp -d /tmp/vudezo-stop.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
cp "$repo/devices.cfg" .
args=(-dZELdev20 -ue0x10 -un30000 -ove{n}.svf -ouledger.tsv)
"$vudezo" "${args[@]}" >/dev/null || exit 1
sha256sum e*.svf ledger.tsv >earlier.sum
signals=(INT TERM HUP)
worst=0
bad=0
completed=0
printf '%-4s %-6s %-5s %-6s %8s %9s\n' run limit over signal "after s" "ended ms"
for ((run = 1; run <= runs; run++)); do
  over=$((run % 2))
  limit=$([ $(((run / 2) % 2)) = 0 ] && echo 1024 || ulimit -Hn)
  signal=${signals[$((RANDOM % 3))]}
  delay=$(awk -v r=$RANDOM 'BEGIN { printf "%.3f", 0.02 + (r % 1000) / 1000 * 1.2 }')
  if [ "$over" = 0 ]; then mkdir -p new && cd new && cp ../devices.cfg .; fi
  (ulimit -Sn "$limit"; exec "$vudezo" "${args[@]}" -us7 >/dev/null) 2>/dev/null &
  pid=$!
  sleep "$delay"
  t0=$(date +%s%N)
  kill -"$signal" "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  ms=$((($(date +%s%N) - t0) / 1000000))
  left=$(ls -A | grep -c '\.vz\.')
  if [ "$status" = 0 ]; then
    # The signal came during the commit, which it waits for: the batch is complete.
    completed=$((completed + 1))
    [ "$over" = 1 ] && sha256sum e*.svf ledger.tsv >"$dir/earlier.sum"
  elif [ "$ms" -gt "$worst" ]; then
    worst=$ms
  fi
  if [ "$status" = 0 ]; then
    :
  elif [ "$over" = 1 ]; then
    sha256sum --status -c "$dir/earlier.sum" || { echo "run $run: an earlier file changed"; bad=1; }
  elif [ "$status" -ne 0 ] && [ "$(ls | grep -c '^e')" -ne 0 ]; then
    echo "run $run: a stopped batch left files"; bad=1
  fi
  [ "$left" -eq 0 ] || { echo "run $run: $left temporary files left"; bad=1; }
  printf '%-4d %-6s %-5s %-6s %8s %9d\n' "$run" "$limit" "$over" "$signal" "$delay" "$ms"
  if [ "$over" = 0 ]; then cd .. && rm -rf new; fi
done
echo "slowest end of a stopped batch after its signal: $worst ms; $completed of $runs signals came during the commit, which ended 0"
exit $bad
