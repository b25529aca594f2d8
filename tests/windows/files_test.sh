#!/usr/bin/env bash
# Files under wine as Windows users name them: names with characters of no single code page
# (Cyrillic and Chinese in one name), a relative path with backslashes and an absolute one with
# a drive letter. Each run must read and write the files of those names and write the same
# programming file as a run with plain names; the command line is echoed in UTF-8, as on Linux.
# Outputs appear only when complete, as on Linux: a run replaces an earlier file in one step, a
# failed run leaves it as it was, and no run leaves a temporary file behind.
#   files_test.sh VUDEZO_EXE GOLDEN_INPUTS SCRATCH      (wine as VUDEZO_WINE)
set -euo pipefail
exe=$1 inputs=$2 scratch=$3
wine=$VUDEZO_WINE
fail() { echo "FAIL: $*"; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/sub dir"
cp "$inputs"/* "$scratch/"
cd "$scratch"
run() { "$wine" "$exe" -dWork4 "$@" -pf -vf -t3 </dev/null 2>&1 | tr -d '\r'; }
# The file without the lines that differ from run to run: the date and the command line.
body() { grep -v -e '^// This file was made: ' -e '^// with this cmd: ' "$1"; }

run -ifsix.hex -ovplain.svf >plain.log || { cat plain.log; fail "the run with plain names"; }
[ -s plain.svf ] || fail "the run with plain names wrote no file"

hex="Прошивка 程序.hex"
svf="Выход ü €.svf"
cp six.hex "$hex"
run "-if$hex" "-ov$svf" >unicode.log || { cat unicode.log; fail "the run with $hex"; }
[ -f "$svf" ] || { cat unicode.log; ls; fail "no file named $svf"; }
cmp -s <(body plain.svf) <(body "$svf") || fail "$svf differs from plain.svf"
echoed=$(sed -n 's|^// with this cmd: [^ ]* ||p' "$svf")
[ "$echoed" = "-dWork4 -if$hex -ov$svf -pf -vf -t3" ] ||
  fail "the command line is not echoed in UTF-8: $echoed"

# A name the system does not have is reported as a missing file, not a failure of the tool.
set +e
out=$(run "-ifНет такого.hex" -ovnone.svf)
status=$?
set -e
[ "$status" = 1 ] && grep -q "Unable to open the specified file" <<<"$out" ||
  fail "a missing file with a Unicode name (status $status): $out"
[ ! -e none.svf ] || fail "a run with a missing input wrote its output"

# Windows separators and a drive letter are ordinary names: wine's Z: is the root.
cp six.hex "sub dir/six.hex"
run '-ifsub dir\six.hex' '-ovsub dir\back.svf' >back.log || { cat back.log; fail "backslashes"; }
cmp -s <(body plain.svf) <(body "sub dir/back.svf") || fail "the run with backslashes differs"
drive="Z:$(tr '/' '\\' <<<"$scratch")"
run "-if$drive\\six.hex" "-ov$drive\\drive.svf" >drive.log || { cat drive.log; fail "drive letter"; }
cmp -s <(body plain.svf) <(body drive.svf) || fail "the run with a drive letter differs"

# A failed run over an earlier file leaves it as it was.
cp plain.svf earlier.svf
set +e
run -ifnothere.hex -ovplain.svf >failed.log
status=$?
set -e
[ "$status" = 1 ] || { cat failed.log; fail "a run with a missing input ended with status $status"; }
cmp -s earlier.svf plain.svf || fail "a failed run changed plain.svf"

# A second run over an existing file replaces it (Windows renames over a file only when told).
"$wine" "$exe" -dWork4 -e -ovplain.svf </dev/null >again.log 2>&1 ||
  { cat again.log; fail "a run over plain.svf"; }
grep -q "^SDR 15 TDI(2380);" plain.svf || fail "the run over plain.svf did not replace it"
! grep -q "^// =============== Prog_Flash" plain.svf ||
  fail "plain.svf still holds the first run's programming"

# Temporary files are named .<name>.<ending>; none may be left.
left=$(find . -name '.*' ! -name . | sort)
[ -z "$left" ] || fail "temporary files left behind: $left"

cd /
rm -rf "$scratch"
echo "names outside the code page, backslashes, drive letters, outputs put in place: ok"
