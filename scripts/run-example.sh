#!/usr/bin/env bash
# Builds the tool and writes a programming file for the shipped example: the program image
# examples/blink.hex erased, signature-checked, programmed and verified into the default
# device. Installs the build tools first when run as root and they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh cmake:cmake g++:g++ make:make
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc 2>/dev/null || echo 2)" --target vudezo >/dev/null
build/vudezo -e -s -ifexamples/blink.hex -pf -vf -ovblink.svf
echo "Wrote blink.svf ($(wc -c <blink.svf) bytes). Its beginning:"
head -n 30 blink.svf
