#!/usr/bin/env bash
# The XSVF file of every case of cases.sh written for one player (-jPLAYER) and checked by the
# test decoder against what that player takes (xsvf_list --player: commands, longest vector,
# retries). Whether the case fits is decided from the file written for no player: a case whose
# longest shift is longer than the player holds, or that polls for a player that cannot, must be
# refused with its message, status 1 and no file; every other case must be written, and fit.
# Nothing is replayed: the players named here are not at hand (OpenOCD's files are replayed by
# replay.sh).
#
# Usage: player_matrix.sh VUDEZO XSVF_LIST PLAYER   (KEEP_REPLAY=1 keeps the folder)
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
vudezo=$(absolute "$1")
xsvf_list=$(absolute "$2")
player=$3
source "$here/cases.sh"
need_tools srec_cat perl
enter_work "player-${player//,/-}"
cp "$here/../../devices.cfg" .

# The bits one vector of the player holds; 0 for no limit.
case $player in
  xapp058) limit=$((7000 * 8)) ;;
  xapp058,* | max,* | libxsvf,*) limit=$((${player#*,} * 8)) ;;
  *) limit=0 ;;
esac

fitted=0 refused=0
for name in $(case_names); do
  reset_case
  set_case "$name"
  [ -z "$DEVICE_RECORD" ] || { cp "$here/../../devices.cfg" . && echo "$DEVICE_RECORD" >>devices.cfg; }
  rm -f ./*.hex plain.xsvf player.xsvf
  make_case_images
  # A case's own player gives way to the one at test.
  tool=()
  for t in "${TOOL[@]}"; do [[ $t == -j* ]] || tool+=("$t"); done
  TOOL=("${tool[@]}")
  tool_args_of_case -oxplain.xsvf
  "$vudezo" "${args[@]}" >plain.log 2>&1 || fail "$name: vudezo ${args[*]} ended with status $?"
  longest=$("$xsvf_list" --longest plain.xsvf) || fail "$name: the file for no player is not well formed"
  TOOL=("-j$player" "${TOOL[@]}")
  tool_args_of_case -oxplayer.xsvf
  "$vudezo" "${args[@]}" >vudezo.log 2>&1
  status=$?
  if [ "$player" = openocd ] && [[ " ${args[*]} " == *" -wo "* ]]; then
    [ "$status" = 1 ] && [ ! -e player.xsvf ] || fail "$name: a polling file for $player was not refused"
    grep -q "^-wo : the player openocd does not wait between the attempts of a compare" vudezo.log ||
      fail "$name: the refusal of -wo does not say why"
    refused=$((refused + 1))
  elif [ "$limit" != 0 ] && [ "$longest" -gt "$limit" ]; then
    [ "$status" = 1 ] && [ ! -e player.xsvf ] ||
      fail "$name: a shift of $longest bits was not refused for $player (status $status)"
    grep -q "^The XSVF output file does not fit the player $player: the scan at byte [0-9]* (.*) shifts [0-9]* bits, and the player holds at most $limit bits" vudezo.log ||
      fail "$name: the refusal does not name the scan and the limit"
    refused=$((refused + 1))
  else
    [ "$status" = 0 ] || fail "$name: vudezo ${args[*]} ended with status $status"
    out=$("$xsvf_list" --player "$player" player.xsvf) || fail "$name: the file does not fit $player: $out"
    fitted=$((fitted + 1))
  fi
done
[ "$fitted" -gt 0 ] || fail "no case fits $player"
echo "player $player: $fitted case(s) written and fitting, $refused refused"
