#!/usr/bin/env bash
# Builds the fuzz targets with clang++, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer
# (the fuzz preset of CMakePresets.json) in build-fuzzers/ (or $VUDEZO_FUZZ_BUILD), and runs all
# of them at once for the given number of seconds each (default 60). The committed corpus and
# the project's own device and HEX files seed each run; what a run adds stays in the build
# folder. Any crash, sanitizer report, failed check, timeout (30 s) or memory blow-up is a
# finding and fails the script; its input is kept as <build folder>/findings/<target>-*.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
build=${VUDEZO_FUZZ_BUILD:-$root/build-fuzzers}
targets=(hex device run svf xsvf)

if ! command -v clang++ >/dev/null 2>&1 ||
  ! ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1; then
  echo "fuzz/run.sh: clang++ with libFuzzer is not installed; fuzzing skipped"
  exit 0
fi

cmake --preset fuzz -B "$build" >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" \
  --target hex_fuzzer device_fuzzer run_fuzzer svf_fuzzer xsvf_fuzzer >/dev/null

# Seeds from the project's files as they stand: the HEX files and device files under tests/ and
# examples/ and the shipped device file; each device file is looked up under each of its names,
# and runs are made of those names with each HEX file.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "$seeds"/{hex,device,run,svf,xsvf} "$build/findings"
mapfile -t hexes < <(find tests examples -name '*.hex' -type f 2>/dev/null | sort)
mapfile -t configs < <({ [ -f devices.cfg ] && echo devices.cfg;
  find tests examples -name devices.cfg -type f 2>/dev/null | sort; } || true)
n=0
for f in "${hexes[@]}"; do
  n=$((n + 1))
  cp "$f" "$seeds/hex/project-$n.hex"
done
c=0
for cfg in "${configs[@]}"; do
  c=$((c + 1))
  for name in $(awk 'NR > 1 { n = split($0, f, ","); if (n >= 13) print f[13] }' "$cfg"); do
    seed=$seeds/run/project-$c-$name
    { echo "$name"; cat "$cfg"; } >"$seeds/device/project-$c-$name"
    { printf -- '-d%s\n-e\n-s\n-ovout.svf\0' "$name"; cat "$cfg"; } >"$seed"
    n=0
    for f in "${hexes[@]}"; do
      n=$((n + 1))
      { printf -- '-d%s\n-iff.hex\n-iee.hex\n-pb\n-vb\n-t3\n-ovout.svf\0' "$name"
        cat "$cfg"; printf '\0'; cat "$f"; printf '\0'; cat "$f"; } >"$seed-$n"
    done
  done
done

pids=()
for t in "${targets[@]}"; do
  work=$build/corpus/$t
  mkdir -p "$work"
  rm -f "$build/findings/$t-"*
  "$build/fuzz/${t}_fuzzer" "$work" "fuzz/corpus/$t" "$seeds/$t" \
    -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$t-" \
    >"$build/$t.log" 2>&1 &
  pids+=($!)
done

status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  rc=0
  wait "${pids[$i]}" || rc=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/$t.log" | tail -1)
  # Crashes, failed checks, sanitizer reports, timeouts, leaks and memory blow-ups are findings;
  # units slower than 10 s are only reported.
  found=$(find "$build/findings" -name "$t-*" -type f ! -name "$t-slow-unit-*" | wc -l)
  slow=$(find "$build/findings" -name "$t-slow-unit-*" -type f | wc -l)
  echo "fuzz $t: ${execs:-?} executions in ${seconds} s, exit $rc, findings $found, slow units $slow"
  if [ "$rc" != 0 ] || [ "$found" != 0 ]; then
    status=1
    grep -E 'ERROR|SUMMARY|check failed|Test unit written' "$build/$t.log" | head -20 || true
  fi
done
exit $status
