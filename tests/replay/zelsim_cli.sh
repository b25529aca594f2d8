#!/usr/bin/env bash
# zelsim's own command line and socket: bad input ends with one line and status 2, a second
# zelsim on a port in use is refused, a client that disconnects in the middle of a scan still
# gets the dumps and a report that says so, bytes outside the protocol are counted and ignored,
# and a zelsim stopped by SIGTERM still writes its results.
#
# Usage: zelsim_cli.sh ZELSIM
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
zelsim=$(absolute "$1")
need_tools srec_cat srec_cmp
enter_work zelsim_cli
cp "$here/../../devices.cfg" .

# refused EXPECTED-LINE ARGS...: status 2 and exactly that one line.
refused() {
  local want=$1
  shift
  "$zelsim" "$@" >out.txt 2>&1
  local status=$?
  [ "$status" = 2 ] || fail "zelsim $* ended with status $status, not 2"
  [ "$(cat out.txt)" = "$want" ] || fail "zelsim $* printed '$(cat out.txt)', not '$want'"
}

refused "zelsim: device ZELdev99 is not in the device file devices.cfg" --device ZELdev99
refused "zelsim: flash preload missing.hex: Unable to open the specified file" \
  --device ZELdev20 --flash missing.hex
refused "zelsim: option --port: 99999 is out of range (0 to 65535) (zelsim --help lists the options)" \
  --port 99999
refused "zelsim: unknown option --speed (zelsim --help lists the options)" --speed 4
refused "zelsim: refusing to listen on 192.168.1.1: zelsim serves the loopback interface 127.0.0.1 only" \
  --address 192.168.1.1
"$zelsim" --help >help.txt || fail "zelsim --help ended with status $?"
grep -q -- '--port-file FILE' help.txt || fail "the help screen lacks --port-file"

start_zelsim --device ZELdev20 --instant --dump-flash flash.hex --dump-fuses fuses.txt \
  --report report.txt
refused "zelsim: port $port on 127.0.0.1 is in use" --device ZELdev20 --port "$port"

# One bit as OpenOCD sends it: TCK low with TMS and TDI, a read if asked, TCK high.
bit() { printf '%d%s%d' $(($1 * 2 + $2)) "${3:-}" $(($1 * 2 + $2 + 4)); }
stream=$(
  for _ in 1 2 3 4 5; do bit 1 0; done
  bit 0 0          # Run-Test/Idle
  printf 'x\n'     # not the protocol
  bit 1 0          # Select-DR-Scan
  bit 0 0          # Capture-DR: IDCODE
  bit 0 0          # Shift-DR
  for _ in $(seq 32); do bit 0 0 R; done
)
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to zelsim"
printf '%s' "$stream" >&3
IFS= read -r -N 32 -t 10 answers <&3 || fail "zelsim did not answer every read"
exec 3>&-
id=0
for ((i = 31; i >= 0; i--)); do id=$((id * 2 + ${answers:i:1})); done
[ "$(printf '0x%08x' $id)" = 0x1a5a0001 ] || fail "IDCODE read as $(printf '0x%08x' $id)"
wait_zelsim
[ "$zelsim_status" = 0 ] || fail "zelsim ended with status $zelsim_status"
grep -q '^session: the client disconnected without quitting after .* bytes, TAP in DRSHIFT$' \
  report.txt || fail "the report does not tell the cut session"
grep -q '^unknown protocol bytes: 2$' report.txt || fail "the unknown bytes were not counted"
srec_cat -generate 0 16384 -constant 0xFF -o erased.hex -intel
srec_cmp flash.hex -intel erased.hex -intel >/dev/null || fail "the flash dump is not the erased flash"
[ "$(cat fuses.txt)" = $'low 0xff\nhigh 0xff\nlock 0xff' ] || fail "the fuse dump is wrong"

rm -f port
start_zelsim --device ZELdev20 --report stopped.txt
kill -TERM "$zelsim_pid"
wait_zelsim
[ "$zelsim_status" = 0 ] || fail "zelsim stopped by SIGTERM ended with status $zelsim_status"
grep -q '^session: stopped by a signal' stopped.txt || fail "no report after SIGTERM"
echo "zelsim command line and socket: passed"
