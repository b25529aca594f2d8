#!/usr/bin/env bash
# SVF written by hand, not by the tool, played by OpenOCD against zelsim over the port (the
# reference) and by zelsim --play: every statement a player takes, statements split across lines
# and comments, two statements on a line and a last line without a line break (OpenOCD plays
# only the first statement of a line, and no such last line), headers and trailers for devices
# on either side, a wrong TDO. Both must agree on the verdict, on the TCK cycles (less OpenOCD's
# examination of the chain) and on the chip; PIO is refused.
#
# Usage: play_handwritten.sh ZELSIM
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
zelsim=$(absolute "$1")
need_tools openocd
enter_work play_handwritten
cp "$here/../../devices.cfg" .

# Programming mode, an erase, the signature read once in Pause-DR, programming mode left.
# FREQUENCY is left out: OpenOCD's remote-bitbang adapter has no speed to set and fails the file
# ("Translation from khz to adapter speed not implemented").
cat >every.svf <<'SVF'
! written by hand, with every statement a player takes
// and both kinds of comment
TRST ABSENT;
ENDIR IDLE;
enddr idle;
HIR 0;
HDR 0;
TIR 0;
TDR 0;
STATE RESET;
sir 4 tdi(1);
SDR 32 TDI(00000000)
  TDO(1a5a0001) ! the IDCODE
  MASK(ffffffff);
STATE IDLE;
SIR 4 TDI(c);
SDR 1 TDI(1);
SIR 4 TDI(4);
SDR 16 TDI(a3
70);
SIR 4 TDI(5);
SDR 15 TDI(2380);
SDR 15 TDI(3180);
SDR 15 TDI(3380);
SDR 15 TDI(3380);
RUNTEST IDLE 20E-3 SEC ENDSTATE IDLE;
SDR 15 TDI(2308);
SDR 15 TDI(0300);
SDR 15 TDI(3200);
RUNTEST 100 TCK 1E-3 SEC MAXIMUM 1 SEC;
ENDDR DRPAUSE;
SDR 15 TDI(3300) TDO(005e) MASK(00ff) SMASK(7fff);
STATE DRPAUSE DREXIT2 DRUPDATE IDLE;
ENDDR IDLE;
SDR 15 TDI(0301);
RUNTEST 20 TCK;
SDR 15 TDI(3200);
SDR 15 TDI(3300)
// the second signature byte
  TDO(0094) MASK(00ff);
SIR 4 TDI(4);
SDR 16 TDI(0000);
SIR 4 TDI(c);
SDR 1 TDI(0);
STATE RESET;
SVF
# What OpenOCD leaves out: the second statement of a line (a compare that would fail) and a
# last line without a line break.
printf 'STATE RESET; STATE IDLE;\nSIR 4 TDI(1); SDR 32 TDI(0) TDO(12345678) MASK(ffffffff);\nSDR 32 TDI(0) TDO(1a5a0001) MASK(ffffffff);\nSIR 4 TDI(1);' \
  >lines.svf
# The IDCODE read through bypass devices on either side.
printf 'HIR 5 TDI(1f);\nHDR 1 TDI(0);\nSTATE RESET;\nSTATE IDLE;\nSIR 4 TDI(1);\nSDR 32 TDI(0) TDO(1a5a0001) MASK(ffffffff);\nSIR 4 TDI(c) TDO(1) MASK(3);\n' \
  >after.svf
printf 'TIR 3 TDI(7);\nTDR 1 TDI(0);\nSTATE RESET;\nSTATE IDLE;\nSIR 4 TDI(1);\nSDR 32 TDI(0) TDO(1a5a0001) MASK(ffffffff);\nSIR 4 TDI(c) TDO(1) MASK(3);\n' \
  >ahead.svf
sed 's/TDO(0094)/TDO(0095)/' every.svf >wrong.svf
echo '// nothing' >empty.svf

# replay FILE CHAIN...: OpenOCD's exit status, zelsim's TCK cycles and dumps, as ref-*.
replay() {
  local file=$1
  shift
  rm -f port
  start_zelsim --device ZELdev20 --device-file devices.cfg --instant "${sim[@]}" \
    --dump-flash ref-flash.hex --dump-fuses ref-fuses.txt --report ref-report.txt
  openocd_config "$file" "$@" >replay.cfg
  timeout 60 openocd -f replay.cfg >openocd.log 2>&1
  openocd_status=$?
  wait_zelsim
  ref_cycles=$(sed -n 's/^TCK cycles: //p' ref-report.txt)
}

check() {
  local file=$1 want=$2
  shift 2
  chain=("$@")
  sim=()
  case "${chain[*]}" in
    "zel 5") sim=(--after 5) ;;
    "3 zel") sim=(--ahead 3) ;;
  esac
  replay empty.svf "${chain[@]}"
  local examination=$ref_cycles
  replay "$file" "${chain[@]}"
  [ "$openocd_status" = "$want" ] || fail "OpenOCD ended $file with $openocd_status, not $want"
  "$zelsim" --device ZELdev20 --device-file devices.cfg --instant "${sim[@]}" --play "$file" \
    --dump-flash play-flash.hex --dump-fuses play-fuses.txt --report play-report.txt >play.log 2>&1
  local status=$?
  # A failed compare is status 1 for both; a play also fails a file that ends in programming
  # mode, which OpenOCD does not see.
  local played=0
  grep -q '^  TDO mismatch at ' play-report.txt && played=1
  [ "$played" = "$want" ] && [ "$status" -ge "$want" ] ||
    fail "zelsim --play $file: status $status, mismatch $played; OpenOCD $openocd_status"
  local cycles
  cycles=$(sed -n 's/^TCK cycles: //p' play-report.txt)
  [ "$cycles" = $((ref_cycles - examination)) ] ||
    fail "zelsim --play $file clocked $cycles TCK cycles, OpenOCD $((ref_cycles - examination))"
  cmp -s play-flash.hex ref-flash.hex && cmp -s play-fuses.txt ref-fuses.txt ||
    fail "the chip after the play of $file is not the replay's"
  if [ "$want" = 1 ]; then
    local line
    line=$(sed -n 's/.*tdo check error at line \([0-9]*\).*/\1/p' openocd.log | head -n 1)
    grep -q "^  TDO mismatch at line [0-9]* (to line $line)\|^  TDO mismatch at line $line," \
      play-report.txt || fail "zelsim --play $file did not fail at OpenOCD's line $line"
  fi
  echo "$file: as OpenOCD plays it, $cycles TCK cycles"
}

check every.svf 0 zel
check lines.svf 0 zel
grep -q "3 statement(s) not played, the first at line 1" play-report.txt ||
  fail "the play of lines.svf does not warn of what OpenOCD leaves out: $(grep warning play-report.txt)"
check after.svf 0 zel 5
check ahead.svf 0 3 zel
check wrong.svf 1 zel

printf 'STATE RESET;\nPIO (HLHL);\n' >pio.svf
"$zelsim" --device ZELdev20 --device-file devices.cfg --play pio.svf >pio.log 2>&1
[ $? = 2 ] && grep -q "^zelsim: pio.svf line 2: PIO drives parallel pins" pio.log ||
  fail "PIO was not refused: $(cat pio.log)"
echo "hand-written SVF: played as OpenOCD plays it"
