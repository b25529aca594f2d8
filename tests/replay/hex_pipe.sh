#!/usr/bin/env bash
# HEX input that can be read only once: srec_cat's output through a pipe (process substitution),
# through /dev/stdin and through a FIFO gives the same SVF as the same data in a file. The image
# is larger than a pipe's buffer and the reader's chunks, and uses extended linear addresses.
#
# Usage: hex_pipe.sh VUDEZO
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
need_tools srec_cat perl
enter_work hex_pipe
cp "$here/../../devices.cfg" .

make_image flash 100000 31
grep -q '^:02000004000[1-9A-F]' flash.hex || fail "srec_cat wrote no extended linear address"
tool=(-dZELdev900 -e -s -pf -vf -mp -wo)

# The date and the echo of the command line differ from run to run.
body() { grep -v '^// This file was made: \|^// with this cmd: ' "$1"; }

"$vudezo" "${tool[@]}" -ifflash.hex -ovfile.svf >file.log 2>&1 || fail "the file run failed"
grep -q 'Reading HEX input file.. OK' file.log || fail "the file run did not read the HEX file"

run_piped() {
  local name=$1
  shift
  "$@" >"$name.log" 2>&1 || fail "the $name run ended with status $?: $(tr '\n' ' ' <"$name.log")"
  cmp -s <(body file.svf) <(body "$name.svf") || fail "the $name run wrote another file"
  echo "$name: the same SVF as from the file"
}

run_piped substitution "$vudezo" "${tool[@]}" -if<(srec_cat flash.bin -binary -o - -intel) \
  -ovsubstitution.svf
run_piped stdin sh -c 'srec_cat flash.bin -binary -o - -intel | "$0" "$@"' "$vudezo" \
  "${tool[@]}" -if/dev/stdin -ovstdin.svf
mkfifo fifo.hex || fail "could not make a FIFO"
# Bounded, so that a writer whose reader never came does not outlive the test.
timeout 60 srec_cat flash.bin -binary -o fifo.hex -intel &
run_piped fifo "$vudezo" "${tool[@]}" -iffifo.hex -ovfifo.svf
wait
echo "hex_pipe: passed"
