#!/usr/bin/env bash
# zelsim's own command line and socket: bad input ends with one line and status 2, a second
# zelsim on a port in use is refused, a client that disconnects in the middle of a scan still
# gets the dumps and a report that says so, and fails the session, bytes outside the protocol
# are counted and ignored, a zelsim stopped by SIGTERM still writes its results, also while a
# client that never reads its answers fills the socket, a second client is closed at once while
# the first goes on, a timeout leaves no result files, and hostile files for --play are refused.
#
# Usage: zelsim_cli.sh ZELSIM
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
zelsim=$(absolute "$1")
need_tools srec_cat srec_cmp ss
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
[ "$zelsim_status" = 1 ] || fail "zelsim ended with status $zelsim_status, not 1, after a cut session"
grep -q '^session: the client disconnected without quitting after .* bytes, TAP in DRSHIFT$' \
  report.txt || fail "the report does not tell the cut session"
grep -q '^  at cycle [0-9]*: unfinished session: the client disconnected without quitting$' \
  report.txt || fail "the cut session is not a violation"
grep -q '^unknown protocol bytes: 2$' report.txt || fail "the unknown bytes were not counted"
srec_cat -generate 0 16384 -constant 0xFF -o erased.hex -intel
srec_cmp flash.hex -intel erased.hex -intel >/dev/null || fail "the flash dump is not the erased flash"
[ "$(cat fuses.txt)" = $'low 0xff\nhigh 0xff\nlock 0xff' ] || fail "the fuse dump is wrong"

rm -f port
start_zelsim --device ZELdev20 --report stopped.txt
kill -TERM "$zelsim_pid"
wait_zelsim
[ "$zelsim_status" = 1 ] || fail "zelsim stopped by SIGTERM ended with status $zelsim_status"
grep -q '^session: stopped by a signal' stopped.txt || fail "no report after SIGTERM"
grep -q 'unfinished session: stopped by a signal' stopped.txt || fail "the stop is no violation"

# A client that sends reads and never takes the answers: zelsim's replies fill the socket, and
# a signal still ends it, with its results.
rm -f port
start_zelsim --device ZELdev20 --dump-flash blocked.hex --report blocked.txt
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to zelsim"
(head -c 67108864 /dev/zero | tr '\0' R >&3) 2>/dev/null &
writer=$!
# Until zelsim's answers fill its side of the socket: it waits to send, and reads no more.
for _ in $(seq 100); do
  queued=$(ss -tnH "( sport = :$port )" 2>/dev/null | awk '{ print $3; exit }')
  [ "${queued:-0}" -gt 1000000 ] && break
  sleep 0.1
done
kill -INT "$zelsim_pid"
wait_zelsim
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
exec 3>&-
[ "$zelsim_status" = 1 ] || fail "zelsim stopped while sending ended with status $zelsim_status"
grep -q '^session: stopped by a signal' blocked.txt || fail "no report after a stop while sending"
[ -s blocked.hex ] || fail "no flash dump after a stop while sending"

# A second client while one is served is closed at once; the first session goes on.
rm -f port
start_zelsim --device ZELdev20 --report second.txt
exec 3<>"/dev/tcp/127.0.0.1/$port" || fail "cannot connect to zelsim"
exec 4<>"/dev/tcp/127.0.0.1/$port" || fail "the second client could not connect"
read -r -t 10 -N 1 _ <&4
[ $? = 1 ] || fail "the second client was not closed"
exec 4>&-
printf '%sQ' "$(bit 1 0; bit 0 0 R)" >&3
IFS= read -r -N 1 -t 10 answer <&3 || fail "zelsim stopped serving the first client"
exec 3>&-
wait_zelsim
[ "$zelsim_status" = 0 ] || fail "the first session ended with status $zelsim_status"
grep -q '^session: the client quit' second.txt || fail "the first session did not end with its quit"
grep -q '^other clients: 1 connected during the session and were closed at once$' second.txt ||
  fail "the report does not tell the second client"

# No client within the timeout: status 2, and no result file, not even an empty one.
"$zelsim" --device ZELdev20 --port 0 --timeout 1 --dump-flash t.hex --dump-eeprom t-e.hex \
  --dump-fuses t.txt --report t-report.txt >timeout.log 2>&1
status=$?
[ "$status" = 2 ] || fail "zelsim without a client ended with status $status, not 2"
grep -q '^zelsim: no client connected within 1 seconds$' timeout.log || fail "$(cat timeout.log)"
leftover=$(ls -A | grep -E '^\.?t(-e|-report)?\.(hex|txt)' || true)
[ -z "$leftover" ] || fail "a timeout left $leftover"
# Hostile files for --play end with one line and status 2, and leave no result file: cut short,
# a scan of 2^31 bits, binary noise, and a line of 1 GiB that arrives through a FIFO (held in
# full, it would not fit the memory a play may take).
printf 'SIR 4 TDI(c);\nSDR 16 TDI(a3' >cut.svf
printf 'SDR 2147483648 TDI(0);\n' >huge.svf
perl -e 'srand(9); print pack("C*", map { int rand 256 } 1 .. 65536)' >noise.bin
printf '\026comment\0\002\004' >cut.xsvf
mkfifo line.fifo
perl -e '$| = 1; my $a = "A" x (1 << 20); print $a for 1 .. 1024' >line.fifo 2>/dev/null &
writer=$!
for hostile in cut.svf huge.svf noise.bin cut.xsvf line.fifo; do
  "$zelsim" --device ZELdev20 --play "$hostile" --dump-flash h.hex --report h.txt >hostile.log 2>&1
  status=$?
  [ "$status" = 2 ] || fail "zelsim --play $hostile ended with status $status, not 2"
  [ "$(wc -l <hostile.log)" = 1 ] && grep -q "^zelsim: $hostile \(line\|offset\) [0-9]*: " hostile.log ||
    fail "zelsim --play $hostile printed: $(head -c 300 hostile.log)"
  [ ! -e h.hex ] && [ ! -e h.txt ] || fail "zelsim --play $hostile left a result file"
done
kill "$writer" 2>/dev/null
wait "$writer" 2>/dev/null
grep -q 'line.fifo line 1: a statement longer than 67108864 characters' hostile.log ||
  fail "the line of 1 GiB: $(cat hostile.log)"
echo "zelsim command line and socket: passed"
