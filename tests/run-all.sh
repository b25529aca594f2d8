#!/usr/bin/env bash
# The project's test command: installs what the tests need (as root, when missing), then builds
# and tests the tool under g++ and clang++ with warnings as errors, under AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the end-to-end runs under valgrind, cross-builds vudezo.exe
# and tests it under wine, checks the formatting, and runs the fuzz targets for a short time.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# Build tools and the tools the tests use; the tests that need a missing one skip visibly.
scripts/ensure-packages.sh cmake:cmake g++:g++ make:make clang++:clang git:git \
  clang-format:clang-format valgrind:valgrind srec_cat:srecord openocd:openocd \
  fusefat:fusefat /usr/sbin/mkfs.fat:dosfstools \
  mandoc:mandoc groff:groff-base dpkg-shlibdeps:dpkg-dev lintian:lintian \
  /usr/include/gtest/gtest.h:libgtest-dev /usr/include/benchmark/benchmark.h:libbenchmark-dev \
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix /usr/lib/wine/wine64:wine64 \
  '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a:libclang-rt-14-dev' ||
  echo "== some tools are missing; the tests that need them are skipped"

stage() { echo; echo "== $*"; }

stage "formatting"
files=$(git ls-files '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
clang-format --dry-run --Werror $files

# Each configuration is a preset of CMakePresets.json (build folders build-test-gcc, -asan,
# -memcheck, and build-windows).
stage "g++ build and tests"
cmake --preset gcc >/dev/null
cmake --build --preset gcc -j "$jobs"
ctest --preset gcc -j "$jobs"

stage "clang++ build, AddressSanitizer and UndefinedBehaviorSanitizer, tests"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"

# valgrind checks the heap only where it can replace malloc: in a dynamic executable.
stage "end-to-end runs under valgrind"
cmake --preset memcheck >/dev/null
cmake --build --preset memcheck -j "$jobs"
ctest --preset memcheck -j "$jobs"

# The Windows build: the same sources, cross-built; its tests run vudezo.exe under wine and skip
# with a message when wine is missing.
stage "Windows build (MinGW-w64) and its tests under wine"
if command -v x86_64-w64-mingw32-g++-posix >/dev/null; then
  [ -x /usr/lib/wine/wine64 ] || command -v wine >/dev/null ||
    echo "SKIP: wine is not installed (wine64): vudezo.exe is built but not run"
  cmake --preset windows >/dev/null
  cmake --build --preset windows -j "$jobs"
  ctest --preset windows -j "$jobs"
else
  echo "SKIP: MinGW-w64 is not installed (g++-mingw-w64-x86-64-posix): no Windows build"
fi

if [ -x fuzz/run.sh ]; then
  stage "fuzz targets, 60 seconds each"
  fuzz/run.sh 60
fi

echo
echo "== all tests passed"
