#!/usr/bin/env bash
# The project's test command: installs what the tests need (as root, when missing), then builds
# and tests the tool under g++ and clang++ with warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the end-to-end runs under valgrind, checks the formatting, and
# runs the fuzz targets for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# Build tools and the tools the tests use; the tests that need a missing one skip visibly.
scripts/ensure-packages.sh cmake:cmake g++:g++ make:make clang++:clang git:git \
  clang-format:clang-format valgrind:valgrind srec_cat:srecord openocd:openocd \
  mandoc:mandoc groff:groff-base dpkg-shlibdeps:dpkg-dev \
  /usr/include/gtest/gtest.h:libgtest-dev /usr/include/benchmark/benchmark.h:libbenchmark-dev \
  '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev' ||
  echo "== some tools are missing; the tests that need them are skipped"

stage() { echo; echo "== $*"; }

stage "formatting"
files=$(git ls-files '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
clang-format --dry-run --Werror $files

stage "g++ build and tests"
cmake -S . -B build-test-gcc -DCMAKE_CXX_COMPILER=g++ -DVUDEZO_WERROR=ON >/dev/null
cmake --build build-test-gcc -j "$jobs"
ctest --test-dir build-test-gcc -j "$jobs" --output-on-failure

stage "clang++ build, AddressSanitizer and UndefinedBehaviorSanitizer, tests"
cmake -S . -B build-test-asan -DCMAKE_CXX_COMPILER=clang++ -DVUDEZO_WERROR=ON \
  -DVUDEZO_SANITIZE=address,undefined >/dev/null
cmake --build build-test-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build-test-asan -j "$jobs" --output-on-failure

# valgrind checks the heap only where it can replace malloc: in a dynamic executable.
stage "end-to-end runs under valgrind"
cmake -S . -B build-test-memcheck -DCMAKE_CXX_COMPILER=g++ -DVUDEZO_WERROR=ON -DVUDEZO_STATIC=OFF \
  >/dev/null
cmake --build build-test-memcheck -j "$jobs" --target vudezo
VUDEZO_VALGRIND=1 ctest --test-dir build-test-memcheck -L golden -j "$jobs" --output-on-failure

if [ -x fuzz/run.sh ]; then
  stage "fuzz targets, 60 seconds each"
  fuzz/run.sh 60
fi

echo
echo "== all tests passed"
