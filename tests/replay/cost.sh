#!/usr/bin/env bash
# The cost of the three flash programming modes, measured: the same random 16 KiB image on
# ZELdev20, erased, signature checked, programmed and verified, replayed by OpenOCD against zelsim.
# For each mode it prints a Markdown row: file size, the TCK cycles that zelsim counted for the
# scans, the waits of the file in seconds (-ws) and the replay time at 1 MHz TCK (cycles plus
# waits), and the cycles of the same file with its waits as TCK cycles at 1 MHz (-wc1000). Every
# replay must be clean, so this is also a full-size test of each mode.
#
#
# With XSVF_LIST (the path of xsvf_list) it then prints a second table: the XSVF file of each
# mode beside its SVF file, the longest single shift (what a small player must hold at once),
# and the cycles of the XSVF replays, with OpenOCD's xsvf command and virt2 for -wc1000.
#
# A third table shows what -k saves on a sparse image: 128 KiB on ZELdev900 with 8 KiB of data at
# the bottom and 4 KiB at the top, erased, programmed and verified in page-load mode with and
# without -k: the page writes zelsim counted, and the cycles that vudezo's -r predicted beside
# those zelsim counted, with the waits in seconds (-ws) and as cycles (-wc1000).
#
# Usage: cost.sh VUDEZO ZELSIM [XSVF_LIST]
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
xsvf_list=${3:+$(absolute "$3")}
need_tools openocd srec_cat srec_cmp perl
enter_work cost
cp "$here/../../devices.cfg" .
make_image image 16384 2024

# replay FILE SIM-OPTIONS...: a clean replay on $DEVICE that leaves the flash $EXPECTED, or the
# test fails; sets $cycles and $pages (the flash pages written).
DEVICE=ZELdev20
EXPECTED=expected.hex
replay() {
  local svf=$1
  shift
  rm -f port report.txt
  start_zelsim --device "$DEVICE" --device-file devices.cfg --report report.txt \
    --dump-flash dump.hex "$@"
  openocd_config "$svf" zel >replay.cfg
  timeout 300 openocd -f replay.cfg >openocd.log 2>&1 || fail "openocd failed on $svf"
  wait_zelsim
  [ "$zelsim_status" = 0 ] || fail "zelsim reported violations for $svf"
  srec_cmp dump.hex -intel "$EXPECTED" -intel >/dev/null || fail "$svf left the wrong flash"
  cycles=$(sed -n 's/^TCK cycles: //p' report.txt)
  pages=$(sed -n 's/^flash pages written: //p' report.txt)
}

# Thousands separators.
group() {
  awk -v n="$1" 'BEGIN {
    s = sprintf("%d", n)
    for (out = ""; length(s) > 3; s = substr(s, 1, length(s) - 3)) out = "," substr(s, length(s) - 2) out
    print s out
  }'
}

srec_cat image.hex -intel -fill 0xFF 0 16384 -o expected.hex -intel
echo "| Mode | SVF file | TCK cycles (scans) | Waits | Time at 1 MHz | TCK cycles with -wc1000 |"
echo "|---|---:|---:|---:|---:|---:|"
for mode in ms:serial mp:page-load mn:byte-wise; do
  flag=${mode%%:*}
  title="${mode#*:} (-$flag)"
  "$vudezo" -dZELdev20 -e -s -pf -vf "-$flag" -ifimage.hex -ov"$flag".svf >/dev/null ||
    fail "vudezo -$flag failed"
  "$vudezo" -dZELdev20 -e -s -pf -vf "-$flag" -wc1000 -ifimage.hex -ov"$flag"-tck.svf \
    >/dev/null || fail "vudezo -$flag -wc1000 failed"
  replay "$flag.svf" --instant
  scan_cycles=$cycles
  replay "$flag-tck.svf" --tck-khz 1000
  tck_cycles=$cycles
  waits_ms=$(awk '/^RUNTEST [0-9]+E-3 SEC;$/ { split($2, n, "E"); ms += n[1] } END { print ms + 0 }' "$flag.svf")
  size=$(wc -c <"$flag.svf")
  awk -v t="$title" -v size="$size" -v c="$scan_cycles" -v w="$waits_ms" -v tc="$tck_cycles" '
    function group(n,   s, out) {
      s = sprintf("%d", n)
      for (out = ""; length(s) > 3; s = substr(s, 1, length(s) - 3)) out = "," substr(s, length(s) - 2) out
      return s out
    }
    BEGIN {
      printf "| %s | %s bytes | %s | %.3f s | %.2f s | %s |\n", t, group(size), group(c), w / 1000,
        c / 1e6 + w / 1000, group(tc)
    }'
done

sparse_table() {
  echo
  echo "| Run | Page writes | TCK cycles (scans), -r / zelsim | Waits (-r) | Time at 1 MHz (-r) |" \
    "TCK cycles with -wc1000, -r / zelsim |"
  echo "|---|---:|---:|---:|---:|---:|"
  make_image bottom 8192 900
  make_image top 4096 901 126976
  srec_cat bottom.hex -intel top.hex -intel -o sparse.hex -intel || fail "srec_cat could not join the images"
  srec_cat sparse.hex -intel -fill 0xFF 0 131072 -o sparse-expected.hex -intel
  DEVICE=ZELdev900
  EXPECTED=sparse-expected.hex
  local keep run
  for keep in "" -k; do
    run=(-dZELdev900 -e -s -pf -vf -mp $keep -ifsparse.hex -r1000)
    "$vudezo" "${run[@]}" -ovsparse.svf >vudezo.log || fail "vudezo ${run[*]} failed"
    read -r p_cycles p_waits p_all < <(sed -n 's/^Replay of sparse.svf at 1000 kHz: \([0-9]*\) TCK cycles and \([0-9.]*\) s of waits, \([0-9.]*\) s in all$/\1 \2 \3/p' vudezo.log)
    "$vudezo" "${run[@]}" -wc1000 -ovsparse-tck.svf >vudezo.log || fail "vudezo ${run[*]} -wc1000 failed"
    p_tck=$(sed -n 's/^Replay of sparse-tck.svf at 1000 kHz: \([0-9]*\) TCK cycles.*/\1/p' vudezo.log)
    replay sparse.svf --instant
    scan_cycles=$cycles
    replay sparse-tck.svf --tck-khz 1000
    echo "| ${keep:-without -k} | $pages | $(group "$p_cycles") / $(group "$scan_cycles") | $p_waits s |" \
      "$p_all s | $(group "$p_tck") / $(group "$cycles") |"
  done
  DEVICE=ZELdev20
  EXPECTED=expected.hex
}
sparse_table

[ -n "$xsvf_list" ] || exit 0
echo
echo "| Mode | SVF file | XSVF file | Longest shift | TCK cycles (scans) | TCK cycles with -wc1000 |"
echo "|---|---:|---:|---:|---:|---:|"
for mode in ms:serial mp:page-load mn:byte-wise; do
  flag=${mode%%:*}
  title="${mode#*:} (-$flag)"
  "$vudezo" -dZELdev20 -e -s -pf -vf "-$flag" -ifimage.hex -ox"$flag".xsvf >/dev/null ||
    fail "vudezo -$flag -ox failed"
  "$vudezo" -dZELdev20 -e -s -pf -vf "-$flag" -wc1000 -ifimage.hex -ox"$flag"-tck.xsvf \
    >/dev/null || fail "vudezo -$flag -wc1000 -ox failed"
  "$xsvf_list" "$flag.xsvf" >/dev/null || fail "$flag.xsvf holds a command players do not take"
  longest=$("$xsvf_list" --longest "$flag.xsvf")
  XSVF_OPTIONS=quiet replay "$flag.xsvf" --instant
  scan_cycles=$cycles
  XSVF_OPTIONS="virt2 quiet" replay "$flag-tck.xsvf" --tck-khz 1000
  tck_cycles=$cycles
  echo "| $title | $(group "$(wc -c <"$flag.svf")") bytes | $(group "$(wc -c <"$flag.xsvf")") bytes |" \
    "$(group "$longest") bits | $(group "$scan_cycles") | $(group "$tck_cycles") |"
done
