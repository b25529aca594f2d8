#!/usr/bin/env bash
# How fast a stop signal ends a batch, and what it leaves: RUNS batches of 30,000 EEPROM unit
# files, half over the files of an earlier batch of the same names (named temporary files) and
# half into new names, under a soft limit of 1,024 open files and under the hard limit, each
# sent one of SIGINT, SIGTERM, SIGHUP at a random moment. Prints, for each run, the time from
# the signal to the process's end, and fails when a run left a file of its own or a temporary
# file, changed an earlier file, or ended later than 0.5 s after its signal (a signal that came
# during the commit waits for it: such a run must end 0 with every file in place).
#
# Usage: bench/stop.sh [-x vudezo] [-n runs (default 200)]
set -uo pipefail
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
vudezo="$repo/build-bench/vudezo"
runs=200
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
# The earlier batch keeps a ledger of its own: the stopped ones' would refuse its values.
earlier=(-dZELdev20 -ue0x10 -un30000 -ove{n}.svf -ouearlier.tsv)
# The moments of the signals spread over the time a batch takes here.
t0=$(date +%s%N)
"$vudezo" "${earlier[@]}" >/dev/null || exit 1
span=$((($(date +%s%N) - t0) / 1000000))
echo "a batch of 30,000 units takes $span ms; signals between 20 ms and then"
sha256sum e*.svf earlier.tsv >earlier.sum
signals=(INT TERM HUP)
worst=0
bad=0
completed=0
printf '%-4s %-6s %-5s %-6s %8s %9s %7s\n' run limit over signal "after s" "ended ms" status
for ((run = 1; run <= runs; run++)); do
  over=$((run % 2))
  limit=$([ $(((run / 2) % 2)) = 0 ] && echo 1024 || ulimit -Hn)
  signal=${signals[$((RANDOM % 3))]}
  delay=$(awk -v r=$RANDOM -v span="$span" 'BEGIN { printf "%.3f", 0.02 + (r % 1000) / 1000 * (span / 1000 - 0.02) }')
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
    # Its files are the earlier ones now; its ledger goes, so that the next batch may issue
    # the same values.
    [ "$over" = 1 ] && sha256sum e*.svf earlier.tsv >"$dir/earlier.sum" && rm -f ledger.tsv
  elif [ "$ms" -gt "$worst" ]; then
    worst=$ms
  fi
  if [ "$status" != 0 ] && [ "$ms" -gt 500 ]; then
    echo "run $run: ended $ms ms after its signal"; bad=1
  fi
  if [ "$status" = 0 ] && [ "$(ls | grep -c '^e[0-9]*\.svf$')" -ne 30000 ]; then
    echo "run $run: a batch that ended 0 left $(ls | grep -c '^e') of its 30000 files"; bad=1
  fi
  if [ "$status" != 0 ] && [ "$status" != $((128 + $(kill -l "$signal"))) ]; then
    echo "run $run: ended $status, not by its signal"; bad=1
  fi
  if [ "$status" = 0 ]; then
    :
  elif [ "$over" = 1 ]; then
    sha256sum --status -c "$dir/earlier.sum" || { echo "run $run: an earlier file changed"; bad=1; }
  elif [ "$status" -ne 0 ] && [ "$(ls | grep -c '^e')" -ne 0 ]; then
    echo "run $run: a stopped batch left files"; bad=1
  fi
  [ "$left" -eq 0 ] || { echo "run $run: $left temporary files left"; bad=1; }
  printf '%-4d %-6s %-5s %-6s %8s %9d %7d\n' "$run" "$limit" "$over" "$signal" "$delay" "$ms" "$status"
  if [ "$over" = 0 ]; then cd .. && rm -rf new; fi
done
echo "slowest end of a stopped batch after its signal: $worst ms; $completed of $runs signals came during the commit, which ended 0"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
exit $bad
