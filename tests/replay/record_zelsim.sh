#!/usr/bin/env bash
# Stands in for zelsim in a reference replay (play.sh): keeps the arguments it was started
# with, one a line, in zelsim-args in the folder of the replay, and runs the real zelsim,
# $ZELSIM_REAL, with them.
printf '%s\n' "$@" >zelsim-args
exec "$ZELSIM_REAL" "$@"
