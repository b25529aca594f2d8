#!/usr/bin/env bash
# Replays batches of units through OpenOCD against zelsim. The tool writes a batch of five units
# into a ledger (day 1), then five more that continue it (day 2: -us+, or the list's next
# entries); the ledger's digests must be those of the files, and units 1, 3, 5 of day 1 and 6, 8,
# 10 of day 2 are each replayed on a target of their own:
#   unit_eeprom, unit_flash   the unit files after the common file (an ordinary run that
#                             programs both memories around the field), in one OpenOCD session
#   whole_flash, whole_eeprom whole files, the field patched into the image, on a target that
#                             holds other data and is erased by the file
#   unit_list                 unit files of a list consumed over the two days, after the
#                             common file
# Each dump must hold the unit's bytes at the field and everything else as the common data or
# the image left it. Then a batch whose third unit cannot be written leaves no file at all.
#
# Usage: units.sh VUDEZO ZELSIM FORM [svf | xsvf XSVF_LIST]   (KEEP_REPLAY=1 keeps the folder)
set -uo pipefail
form=$3
format=${4:-svf}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
[ "$format" = svf ] || xsvf_list=$(absolute "${5:?the XSVF form needs the path of xsvf_list}")
need_tools openocd srec_cat srec_cmp perl sha256sum
enter_work "units.$form.$format"
cp "$here/../../devices.cfg" .
DEVICE=ZELdev20
read -r flash_size eeprom_size < <(device_sizes "$DEVICE")
letter=v
[ "$format" = xsvf ] && letter=x

# hole NAME FIRST END: NAME.hex with 0xFF over [FIRST, END).
hole() {
  srec_cat "$1.hex" -intel -exclude "$2" "$3" -generate "$2" "$3" -constant 0xFF \
    -o "$1.tmp" -intel && mv "$1.tmp" "$1.hex" || fail "srec_cat could not clear $2..$3 of $1"
}

# The batch's options and what the target holds besides the units' fields.
common=()
case $form in
  unit_eeprom)
    # Over two EEPROM pages of 4 bytes.
    memory=eeprom address=0x42 width=3
    unit=(-ue$address -uw$width -us999 -ucbcd)
    make_image flash 4096 11
    make_image eeprom 256 12
    common=(-e -ifflash.hex -pf -vf -mp -ieeeprom.hex -pe -ve)
    ;;
  unit_flash)
    # Over two flash pages of 128 bytes, in page load.
    memory=flash address=0x17E width=4
    unit=(-uf$address -uw$width -us0xA5F00F00 -ui0x10203 -ub -mp)
    make_image flash 4096 13
    make_image eeprom 256 14
    common=(-e -ifflash.hex -pf -vf -mp -ieeeprom.hex -pe -ve)
    ;;
  whole_flash)
    memory=flash address=0x101 width=6
    unit=(-uf$address -uw$width -us0 -ui7 -ucdec)
    make_image flash 4096 15
    unit+=(-e -ifflash.hex -pf -vf -mp)
    ;;
  whole_eeprom)
    memory=eeprom address=0x10 width=4
    unit=(-ue$address -uw$width -us0xFFF0 -uchex)
    make_image eeprom 256 16
    unit+=(-e -ieeeprom.hex -pe -ve)
    ;;
  unit_list)
    memory=eeprom address=0x20 width=6
    { echo "# MAC addresses"; for i in $(seq 10 31); do printf '02:00:5E:10:%02X:%02X\n' $((i * 7)) "$i"; done; } >macs.txt
    unit=(-ue$address -uw$width -ulmacs.txt)
    make_image flash 4096 17
    make_image eeprom 256 18
    common=(-e -ifflash.hex -pf -vf -ieeeprom.hex -pe -ve)
    ;;
  *) echo "no form $form"; exit 2 ;;
esac
end=$((address + width))
hole "$memory" "$address" "$end"

if [ ${#common[@]} -gt 0 ]; then
  "$vudezo" "-d$DEVICE" -wc1000 "${common[@]}" "-o${letter}common.$format" >common.log 2>&1 ||
    fail "the common run ended with status $?"
fi
"$vudezo" "-d$DEVICE" -wc1000 "${unit[@]}" -un5 "-o${letter}u{n}.$format" -ouledger.tsv \
  >vudezo.log 2>&1 || fail "the batch of day 1 ended with status $?"
# Day 2 continues the ledger: the counter after day 1's last value, the list's next entries.
day2=("${unit[@]}")
[ "$form" = unit_list ] || day2=("${unit[@]/#-us*/-us+}")
"$vudezo" "-d$DEVICE" -wc1000 "${day2[@]}" -un5 "-o${letter}u{n}.$format" -ouledger.tsv \
  >vudezo2.log 2>&1 || fail "the batch of day 2 ended with status $?"
awk '!/^#/' ledger.tsv >rows.tsv
[ "$(wc -l <rows.tsv)" = 10 ] || fail "the ledger does not hold 10 rows"
[ "$(cut -f3 rows.tsv | sort -u | wc -l)" = 10 ] || fail "the ledger holds a value twice"
while IFS=$'\t' read -r n serial bytes mem addr name digest batch; do
  [ "$batch" = $(((n + 4) / 5)) ] || fail "row $n is of batch $batch"
  [ "$mem" = "$memory" ] && [ "$addr" = "$(printf '0x%X' "$address")" ] ||
    fail "row $n names $mem at $addr"
  [ "$(sha256sum <"$name" | cut -d' ' -f1)" = "$digest" ] || fail "row $n: $name has another digest"
  [ ${#bytes} = $((2 * width)) ] || fail "row $n: the field $bytes is not $width bytes"
done <rows.tsv
if [ "$format" = xsvf ]; then
  for f in u*.xsvf; do "$xsvf_list" "$f" >/dev/null || fail "$f is not as players take it"; done
  XSVF_OPTIONS="virt2 quiet"
fi

for n in 1 3 5 6 8 10; do
  row=$(sed -n "${n}p" rows.tsv)
  name=$(cut -f6 <<<"$row")
  bytes=$(cut -f3 <<<"$row")
  # The expected memories: the common data or the image, the unit's bytes at the field.
  data=$(sed 's/../0x& /g' <<<"$bytes")
  for m in flash eeprom; do
    size=$flash_size
    [ $m = eeprom ] && size=$eeprom_size
    if [ -f $m.hex ]; then src=($m.hex -intel); else src=(-generate 0 "$size" -constant 0xFF); fi
    if [ $m = "$memory" ]; then
      # shellcheck disable=SC2086 # one argument a byte
      srec_cat "(" "${src[@]}" -exclude "$address" "$end" -generate "$address" "$end" \
        -repeat-data $data ")" -fill 0xFF 0 "$size" -o $m-expected.hex -intel ||
        fail "srec_cat: expected $m"
    else
      srec_cat "${src[@]}" -fill 0xFF 0 "$size" -o $m-expected.hex -intel || fail "srec_cat: $m"
    fi
  done
  # Other data on the target before the files run, so that neither an erase nor a write can be
  # missing unseen.
  make_image preload 4096 $((100 + n))
  rm -f port flash-dump.hex eeprom-dump.hex report.txt
  start_zelsim --device "$DEVICE" --device-file devices.cfg --flash preload.hex --tck-khz 1000 \
    --dump-flash flash-dump.hex --dump-eeprom eeprom-dump.hex --report report.txt
  files=("$name")
  [ ${#common[@]} -gt 0 ] && files=("common.$format" "$name")
  openocd_config "${files[0]}" zel >replay.cfg
  if [ ${#files[@]} = 2 ]; then
    # The unit file in the same session, after the common file.
    if [ "$format" = xsvf ]; then
      sed -i "/^xsvf plain /a xsvf plain ${files[1]} $XSVF_OPTIONS" replay.cfg
    else
      sed -i "/^svf -quiet /a svf -quiet ${files[1]}" replay.cfg
    fi
  fi
  timeout 300 openocd -f replay.cfg >openocd.log 2>&1
  status=$?
  wait_zelsim
  [ "$status" = 0 ] || fail "unit $n: openocd ended with status $status"
  ! grep -q 'tdo check error\|TDO mismatch' openocd.log || fail "unit $n: OpenOCD found a TDO mismatch"
  [ "$zelsim_status" = 0 ] || fail "unit $n: zelsim ended with status $zelsim_status"
  sessions=${#files[@]}
  grep -q "^programming mode: entered $sessions, left $sessions, not active at the end$" report.txt ||
    fail "unit $n: programming mode was not entered and left $sessions times"
  srec_cmp flash-dump.hex -intel flash-expected.hex -intel >/dev/null ||
    fail "unit $n: the flash does not hold the expected bytes"
  srec_cmp eeprom-dump.hex -intel eeprom-expected.hex -intel >/dev/null ||
    fail "unit $n: the EEPROM does not hold the expected bytes"
  echo "unit $n ($name, field $bytes): replayed, memories as expected"
done

# Units written at once on many threads take the mode a plain create gives, every one of them.
if [[ $form == unit_* && $form != unit_list ]]; then
  umask 022
  mkdir modes && cp devices.cfg modes/ && cd modes || fail "no folder"
  "$vudezo" "-d$DEVICE" "${unit[@]}" -un3000 "-o${letter}m{n}.$format" >vudezo.log 2>&1 ||
    fail "the batch of 3000 ended with status $?"
  other=$(find . -name "m*.$format" -not -perm 644 | wc -l)
  [ "$other" = 0 ] || fail "$other of 3000 unit files do not have mode 644 under umask 022"
  [ "$(umask)" = 0022 ] || fail "the umask changed"
  cd .. || fail "no folder"
fi

# A batch whose third unit cannot be written leaves none of its files, no temporary file, and an
# earlier file as it was; only the ledger's lock file, made once, stays.
mkdir fails && cp devices.cfg ./*.hex fails/ && { [ ! -f macs.txt ] || cp macs.txt fails/; } && cd fails || fail "no folder"
mkdir "v3.$format"
echo earlier >"v1.$format"
"$vudezo" "-d$DEVICE" -wc1000 "${unit[@]}" -un5 "-o${letter}v{n}.$format" -ouledger.tsv \
  >vudezo.log 2>&1
status=$?
[ "$status" = 1 ] || fail "the failing batch ended with status $status"
[ "$(cat "v1.$format")" = earlier ] || fail "the failing batch replaced an earlier file"
left=$(find . -mindepth 1 -not -path "./v3.$format" -not -name vudezo.log -not -name '*.hex' \
  -not -name devices.cfg -not -name macs.txt -not -name "v1.$format" -not -name ledger.tsv.lock)
[ -z "$left" ] || fail "the failing batch left files: $left"
echo "units $form: ${format^^} replays passed"
