#!/usr/bin/env bash
# Builds the tool and the simulated target (build/vudezo, build/zelsim/zelsim), then writes a
# programming file for the shipped example in a scratch folder, never in the checkout: the
# program image examples/blink.hex erased, signature-checked, programmed and verified into the
# default device. Installs the build tools first when run as root and they are missing.
#   scripts/run-example.sh [FOLDER]   FOLDER: where to write (default: a new temporary folder)
set -euo pipefail
cd "$(dirname "$0")/.."
checkout=$PWD
scripts/ensure-packages.sh cmake:cmake g++:g++ make:make
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vudezo zelsim >/dev/null
scratch=${1:-$(mktemp -d "${TMPDIR:-/tmp}/vudezo-example.XXXXXX")}
mkdir -p "$scratch"
# A tool run from its build folder has no installed device file: it reads the current folder's.
cp devices.cfg examples/blink.hex "$scratch/"
cd "$scratch"
PATH="$checkout/build:$PATH" vudezo -e -s -ifblink.hex -pf -vf -ovblink.svf
echo "Wrote $scratch/blink.svf ($(wc -c <blink.svf) bytes). Its beginning:"
head -n 30 blink.svf
