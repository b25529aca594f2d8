# Shared by the replay scripts: the tools they need, a work folder per test, images made by
# srec_cat, a zelsim on a free port, and OpenOCD's configuration for a chain.
#
# srec_cat's own -random generator seeds itself from the clock, so the bytes of an image come
# from perl's generator with a fixed seed and srec_cat turns them into Intel HEX: the same seed
# gives the same image on every run, and no HEX writer of ours is involved.

# The scripts work in a folder of their own: program paths are taken from where they were given.
absolute() {
  case $1 in
    /*) echo "$1" ;;
    *) echo "$PWD/$1" ;;
  esac
}

skip() {
  echo "SKIPPED: $*"
  exit 77
}

fail() {
  echo "FAILED: $*"
  for log in vudezo.log zelsim.log openocd.log report.txt; do
    if [ -s "$log" ]; then
      echo "---- $log (last lines)"
      tail -n 25 "$log"
    fi
  done
  echo "---- work folder: $work (kept)"
  keep=1
  exit 1
}

# need_tools COMMAND...: each of openocd, srec_cat, srec_cmp, perl and ss that is missing is
# installed when we are root (scripts/ensure-packages.sh), else the test is skipped with a
# message that names its package.
package_of() {
  case $1 in
    srec_cat | srec_cmp) echo srecord ;;
    ss) echo iproute2 ;;
    *) echo "$1" ;;
  esac
}
ensure_packages=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/ensure-packages.sh
need_tools() {
  local wanted=() c out
  for c in "$@"; do wanted+=("$c:$(package_of "$c")"); done
  out=$("$ensure_packages" "${wanted[@]}") || skip "$(tail -n 1 <<<"$out")"
}

# A fresh folder for one test, removed afterwards unless the test failed or KEEP_REPLAY is set.
enter_work() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/replay.$1.XXXXXX")
  keep=${KEEP_REPLAY:-}
  trap 'stop_zelsim; [ -n "$keep" ] || rm -rf "$work"' EXIT
  # A test stopped from outside tidies up as well.
  trap 'exit 130' INT TERM
  cd "$work" || exit 1
}

# make_image NAME SIZE SEED [OFFSET [FROM TO]]: SIZE random bytes from OFFSET on, as NAME.hex;
# with FROM and TO, the bytes from FROM to before TO (counted from OFFSET) are 0xFF.
make_image() {
  perl -e 'srand($ARGV[0]); my @b = map { int rand 256 } 1 .. $ARGV[1];
    @b[$ARGV[2] .. $ARGV[3] - 1] = (255) x ($ARGV[3] - $ARGV[2]) if $ARGV[3] > $ARGV[2];
    print pack("C*", @b)' "$3" "$2" "${5:-0}" "${6:-0}" \
    >"$1.bin" || fail "perl could not make the bytes of $1"
  srec_cat "$1.bin" -binary -offset "${4:-0}" -o "$1.hex" -intel ||
    fail "srec_cat could not write $1.hex"
}

# reset_case: what a case may set (cases.sh describes each), before the case sets it.
reset_case() {
  DEVICE=ZELdev20
  DEVICE_RECORD=
  FLASH_IMAGE=()
  EEPROM_IMAGE=()
  FLASH_PRELOAD=()
  EEPROM_PRELOAD=()
  TOOL=()
  SIM=()
  AHEAD=()
  AFTER=()
  EDIT=
  XSVF_EDIT=
  XSVF_SKIP=
  EXPECT=clean
  TDO_SECTION=
  FLASH_EXPECT=
  FUSES_EXPECTED=
  LINEAR=
  OPENOCD_EXPECT=
  OPENOCD_TDO_SECTION=
  CHECK=
}

# make_case_images: the case's flash and EEPROM images, as flash.hex and eeprom.hex.
make_case_images() {
  [ ${#FLASH_IMAGE[@]} -eq 0 ] || make_image flash "${FLASH_IMAGE[@]}"
  [ ${#EEPROM_IMAGE[@]} -eq 0 ] || make_image eeprom "${EEPROM_IMAGE[@]}"
  if [ -n "$LINEAR" ]; then
    grep -q '^:02000004000[1-9A-F]' flash.hex || fail "srec_cat wrote no extended linear address"
  fi
}

# tool_args_of_case OUTPUT...: vudezo's command line for the case, in $args: the device, -t2, the
# case's options, the outputs given, its images (make_case_images made them) and its chain.
tool_args_of_case() {
  args=("-d$DEVICE" -t2 "${TOOL[@]}" "$@")
  [ ${#FLASH_IMAGE[@]} -eq 0 ] || args+=(-ifflash.hex)
  [ ${#EEPROM_IMAGE[@]} -eq 0 ] || args+=(-ieeeprom.hex)
  local s=0 l
  if [ ${#AFTER[@]} -gt 0 ]; then
    for l in "${AFTER[@]}"; do s=$((s + l)); done
    args+=("-chd${#AFTER[@]}" "-chi$s")
  fi
  s=0
  if [ ${#AHEAD[@]} -gt 0 ]; then
    for l in "${AHEAD[@]}"; do s=$((s + l)); done
    args+=("-ctd${#AHEAD[@]}" "-cti$s")
  fi
}

# The flash and EEPROM sizes of a device of devices.cfg.
device_sizes() {
  awk -F, -v name="$1" 'tolower($13) == tolower(name) { print $3, $4; exit }' devices.cfg
}

# start_zelsim ARGS...: zelsim on a free port of 127.0.0.1; sets $port and $zelsim_pid.
start_zelsim() {
  "$zelsim" --port 0 --port-file port --timeout 60 "$@" >zelsim.log 2>&1 &
  zelsim_pid=$!
  for _ in $(seq 100); do
    [ -s port ] && break
    kill -0 "$zelsim_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -s port ] || fail "zelsim did not start listening"
  port=$(cat port)
}

# wait_zelsim: its exit status, in $zelsim_status, once the client is gone.
wait_zelsim() {
  for _ in $(seq 200); do
    kill -0 "$zelsim_pid" 2>/dev/null || break
    sleep 0.05
  done
  if kill -0 "$zelsim_pid" 2>/dev/null; then
    stop_zelsim
    fail "zelsim did not end after the client was gone"
  fi
  wait "$zelsim_pid"
  zelsim_status=$?
  zelsim_pid=
}

stop_zelsim() {
  if [ -n "${zelsim_pid:-}" ]; then
    kill "$zelsim_pid" 2>/dev/null
    wait "$zelsim_pid" 2>/dev/null
    zelsim_pid=
  fi
}

# openocd_config FILE IRLENGTH...: the configuration for a chain whose devices are given from TDI
# to TDO, with the target as "zel". OpenOCD wants them from the TDO end. A FILE ending in .xsvf
# is played with OpenOCD's xsvf command across the whole chain ("plain"), with the options in
# $XSVF_OPTIONS (default quiet; add virt2 to clock waits as TCK cycles).
openocd_config() {
  local svf=$1
  shift
  local taps=("$@") i n=0
  cat <<CFG
adapter driver remote_bitbang
remote_bitbang host 127.0.0.1
remote_bitbang port $port
transport select jtag
gdb_port disabled
tcl_port disabled
telnet_port disabled
CFG
  for ((i = ${#taps[@]} - 1; i >= 0; i--)); do
    if [ "${taps[i]}" = zel ]; then
      echo "jtag newtap zel tap -irlen 4 -ircapture 0x1 -irmask 0x3 -expected-id 0x1a5a0001"
    else
      n=$((n + 1))
      echo "jtag newtap bypass$n tap -irlen ${taps[i]} -ircapture 0x1 -irmask 0x3"
    fi
  done
  cat <<CFG
init
$(case $svf in *.xsvf) echo "xsvf plain $svf ${XSVF_OPTIONS:-quiet}" ;; *) echo "svf -quiet $svf" ;; esac)
shutdown
CFG
}
