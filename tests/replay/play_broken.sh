#!/usr/bin/env bash
# Files broken on purpose fail zelsim --play, each with the line or offset where, and with the
# file's map the memory and addresses: one TDO digit, a wait cut short on a timed target, a page
# left out, a wrong signature, the unit file of another unit. A batch of unit files played with
# --each passes unit by unit, and a unit file that another unit's replaced fails alone.
#
# Usage: play_broken.sh VUDEZO ZELSIM XSVF_LIST
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
xsvf_list=$(absolute "$3")
need_tools srec_cat perl
enter_work play_broken
cp "$here/../../devices.cfg" .

make_image flash 2048 51
"$vudezo" -dZELdev20 -e -s -ifflash.hex -pf -vf -mp -wc1000 -ovgood.svf -oxgood.xsvf \
  -omgood.map >vudezo.log 2>&1 || fail "vudezo could not write the files"

# play EXPECTED-STATUS FILE ARGS...: zelsim --play FILE on ZELdev20 at 1000 kHz, the report in
# play.txt.
play() {
  local want=$1 file=$2
  shift 2
  "$zelsim" --device ZELdev20 --device-file devices.cfg --tck-khz 1000 --play "$file" "$@" \
    --report play.txt >play.log 2>&1
  local status=$?
  [ "$status" = "$want" ] || fail "zelsim --play $file $* ended with $status, not $want"
}
says() {
  grep -qF -- "$1" play.txt || fail "the report of $2 does not say: $1"
}

play 0 good.svf --map good.map --expect-flash flash.hex
play 0 good.xsvf --map good.map --expect-flash flash.hex

# One TDO digit: the first page's compare, which the map says covers its words.
first=$(awk -F'\t' '$4 == "flash" { print $1; exit }' good.map)
offset=$(awk -F'\t' '$4 == "flash" { print $2; exit }' good.map)
# The first digit of the TDO field of that compare (its last byte, which the mask compares), on
# the line of its statement where TDO begins.
perl -0777 -pe 'my @l = split /\n/, $_, -1; my $n = '"$first"' - 1;
  $n-- until $l[$n] =~ /TDO\(/;
  $l[$n] =~ s/TDO\(([0-9a-f])/"TDO(" . sprintf("%x", hex($1) ^ 1)/e;
  $_ = join "\n", @l' good.svf >digit.svf
cmp -s good.svf digit.svf && fail "could not change a TDO digit"
play 1 digit.svf --map good.map
says "(to line $first), 1032 bits" "one TDO digit"
says "the map: flash words 0x0 to 0x3F, Verify_Flash_PAGELOAD" "one TDO digit"
cp good.xsvf digit.xsvf
# The first byte of the expected TDO of the first flash compare (XSDRTDO: the command, TDI,
# then TDO, most significant byte first).
size=$(((1032 + 7) / 8))
perl -e 'open(my $f, "+<:raw", $ARGV[0]) or die; my $at = $ARGV[1]; seek($f, $at, 0);
  read($f, my $b, 1); seek($f, $at, 0); print $f chr(ord($b) ^ 1); close($f) or die' \
  digit.xsvf $((offset + 1 + size))
play 1 digit.xsvf --map good.map
says "TDO mismatch at offset $offset, 1032 bits" "one TDO digit of XSVF"
says "the map: flash words 0x0 to 0x3F, Verify_Flash_PAGELOAD" "one TDO digit of XSVF"

# A wait cut short on a timed target: the erase's, the first RUNTEST, to a tenth.
perl -pe 'if (!$done && s/^RUNTEST (\d+) TCK;/"RUNTEST " . int($1 \/ 10) . " TCK;"/e) { $done = 1 }' \
  good.svf >short.svf
line=$(grep -n '^RUNTEST' short.svf | head -n 1 | cut -d: -f1)
play 1 short.svf --map good.map
says "command while busy: PROG_COMMANDS 0x2308 (operation select) while busy with a chip erase" \
  "a wait cut short"
grep -q "^  at cycle [0-9]* (line $((line + 2))): command while busy" play.txt ||
  fail "the first command while busy is not told with its line, $((line + 2))"

# A page left out: the first page's data scan (SDR 1024, over several lines) made comments, so
# that the lines stay where the map has them.
perl -0777 -pe 's{^(SDR 1024 TDI\([^;]*;)$}{join "\n", map { "// left out" } split /\n/, $1}me' \
  good.svf >nopage.svf
cmp -s good.svf nopage.svf && fail "could not leave a page out"
play 1 nopage.svf --map good.map --expect-flash flash.hex
says "the map: flash words 0x0 to 0x3F, Verify_Flash_PAGELOAD" "a page left out"
says "  flash 0x0000–0x007F: the chip holds" "a page left out"

# A wrong signature: the chip is another part, whose third byte differs.
play 1 good.svf --map good.map --signature 0x5E9499
says "the map: signature byte 0x2, Verify_Signature" "a wrong signature"
play 1 good.xsvf --map good.map --signature 0x5E9499
says "the map: signature byte 0x2, Verify_Signature" "a wrong signature in XSVF"

# Units: five unit files of the EEPROM form after the common file, each checked against the
# ledger, in parallel; then unit 3's file replaced by unit 4's.
mkdir units
"$vudezo" -dZELdev20 -ue0x10 -uw4 -us1000 -un5 -wc1000 -ovunits/unit-{n}.svf \
  -ouledger.tsv >>vudezo.log 2>&1 || fail "vudezo could not write the units"
play 0 good.svf --each 'units/*.svf' --ledger ledger.tsv --expect-flash flash.hex
says "units: 5 played, 5 passed, 0 failed" "a batch"
says "unit 3 units/unit-3.svf: passed" "a batch"
play 1 good.svf units/unit-4.svf --ledger ledger.tsv --unit 3
says "unit 3: EEPROM 0x0010: the chip holds EB, the ledger EA" "another unit's file"
says "unit 3: the played file units/unit-4.svf is unit 4's" "another unit's file"
cp units/unit-4.svf units/unit-3.svf
play 1 good.svf --each 'units/*.svf' --ledger ledger.tsv
says "units: 5 played, 4 passed, 1 failed" "a batch with another unit's file"
says "unit 3 units/unit-3.svf: failed: unit 3: EEPROM 0x0010: the chip holds EB, the ledger EA (and 1 more)" \
  "a batch with another unit's file"
echo "play_broken: every broken file failed where it was broken"
