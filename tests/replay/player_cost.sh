#!/usr/bin/env bash
# The cost of each player's waits for the README's 16 KiB example (ZELdev20, erased, signature
# checked, programmed and verified in page-load mode): a Markdown row per player against the
# timed waits of -ws.
#
# - Timed waits: what the file states (-ws in milliseconds, -wc1000 in cycles), and for OpenOCD
#   the compares after them, measured: the files with -jopenocd and without, replayed by OpenOCD
#   against zelsim timed at 1 MHz, differ by the cycles zelsim counts for those compares.
# - Polling (-wo, libxsvf and the reference player): no such player is at hand, so its loop is
#   worked out from the XSVF file as written: the target takes the device record's times (20 ms
#   an erase, 5 ms a page write, as zelsim does), each attempt is a 15-bit scan counted as 20
#   cycles, and the player waits the XRUNTEST interval after each attempt that finds it busy,
#   a quarter longer each time for the reference player; libxsvf waits it after the attempt
#   that finds it ready too.
#
# Usage: player_cost.sh VUDEZO ZELSIM XSVF_LIST
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
zelsim=$(absolute "$2")
xsvf_list=$(absolute "$3")
need_tools openocd srec_cat srec_cmp perl
enter_work player-cost
cp "$here/../../devices.cfg" .
make_image image 16384 2024
srec_cat image.hex -intel -fill 0xFF 0 16384 -o expected.hex -intel
run=(-dZELdev20 -e -s -pf -vf -mp -ifimage.hex)

# replay FILE: a clean replay against the target timed at 1 MHz; sets $cycles.
replay() {
  rm -f port report.txt
  start_zelsim --device ZELdev20 --device-file devices.cfg --report report.txt \
    --dump-flash dump.hex --tck-khz 1000
  openocd_config "$1" zel >replay.cfg
  timeout 300 openocd -f replay.cfg >openocd.log 2>&1 || fail "openocd failed on $1"
  wait_zelsim
  [ "$zelsim_status" = 0 ] || fail "zelsim reported violations for $1"
  srec_cmp dump.hex -intel expected.hex -intel >/dev/null || fail "$1 left the wrong flash"
  cycles=$(sed -n 's/^TCK cycles: //p' report.txt)
}

# polled FILE GROWING AFTER: the wait a polling file spends on its writes at 1 MHz, in cycles,
# and its attempts; GROWING 1 for a retry wait a quarter longer each time, AFTER 1 for a player
# that waits the interval after the attempt that matches as well.
polled() {
  "$xsvf_list" "$1" | awk '
    $1 == "XREPEAT" { repeat = $2 } $1 == "XRUNTEST" { interval = $2 }
    $1 == "XSDRTDO" && repeat > 0 {
      busy = polls++ == 0 ? 20000 : 5000
      t = 0; wait = interval; n = 1
      while (t + 20 < busy && n <= repeat) {
        t += 20 + wait; n++
        if (growing) wait += int(wait / 4)
      }
      total += t + 20 + (after ? wait : 0); attempts += n
    }
    END { printf "%d %d\n", total, attempts }' growing="$2" after="$3"
}


# The checks' cost: the cycles a file for OpenOCD takes more than the same file for no player.
"$vudezo" "${run[@]}" -wc1000 -ovplain.svf -oxplain.xsvf >/dev/null || fail "vudezo -wc1000 failed"
"$vudezo" "${run[@]}" -wc1000 -jopenocd -ovopenocd.svf -oxopenocd.xsvf >/dev/null ||
  fail "vudezo -jopenocd failed"
replay plain.svf
plain_svf=$cycles
replay openocd.svf
checks_svf=$((cycles - plain_svf))
XSVF_OPTIONS="virt2 quiet" replay plain.xsvf
plain_xsvf=$cycles
XSVF_OPTIONS="virt2 quiet" replay openocd.xsvf
checks_xsvf=$((cycles - plain_xsvf))
[ "$checks_svf" -gt 0 ] && [ "$checks_xsvf" -gt 0 ] || fail "the compares after the waits cost nothing"

# -ws: the erase's 30 ms and 128 page writes of 7 ms; -wc1000: 30,000 and 7,500 cycles.
ws=$((30000 + 128 * 7000))
wc=$((30000 + 128 * 7500))
row() {
  awk -v t="$1" -v w="$2" -v c="$3" -v ws="$ws" '
    function group(n,   s, out) {
      s = sprintf("%d", n)
      for (out = ""; length(s) > 3; s = substr(s, 1, length(s) - 3)) out = "," substr(s, length(s) - 2) out
      return s out
    }
    BEGIN { printf "| %s | %s | %s | %.3f s | %.2f |\n", t, w, group(c), c / 1e6, c / ws }'
}
echo "| Player | Waits of the 129 writes | Cycles at 1 MHz | Seconds | Against -ws |"
echo "|---|---|---:|---:|---:|"
row "none, -ws" "the device's times +50 %" "$ws"
row "openocd, -ws" "the same, and a compare after each ($checks_svf cycles in all)" \
  "$((ws + checks_svf))"
row "openocd, -wc1000" "as cycles, and a compare after each (SVF $checks_svf, XSVF $checks_xsvf)" \
  "$((wc + checks_svf))"
for p in libxsvf:0:1 libxsvf,129:0:1 xapp058:1:0 max,129:1:0; do
  IFS=: read -r name growing after <<<"$p"
  "$vudezo" "${run[@]}" -wo "-j$name" -ox"$name".xsvf >/dev/null || fail "vudezo -j$name failed"
  "$xsvf_list" --player "$name" "$name".xsvf >/dev/null || fail "$name.xsvf does not fit $name"
  read -r spent attempts < <(polled "$name.xsvf" "$growing" "$after")
  row "$name, -wo" "polled until ready: $attempts attempts" "$spent"
done
