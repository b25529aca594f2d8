#!/usr/bin/env bash
# The wine session the Windows tests share: "start" makes the prefix when it is not there yet
# and starts a server that outlives each run of the tool; "stop" ends that server. WINEPREFIX
# and the rest of wine's settings come from the environment.
#   wine.sh start|stop WINE WINESERVER
set -uo pipefail
action=$1 wine=$2 wineserver=$3
case $action in
  start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      # Made once per build folder; wine reports the making on standard error.
      "$wine" wineboot.exe --init >"$WINEPREFIX.log" 2>&1 ||
        { cat "$WINEPREFIX.log"; echo "FAIL: wine could not make $WINEPREFIX"; exit 1; }
      # The registry is written when the server that made it ends.
      "$wineserver" -w
    fi
    # Persistent for a minute after the last run, should "stop" never come.
    # Its own output goes nowhere: a server holding the test's output open would hold up CTest.
    "$wineserver" -p60 </dev/null >/dev/null 2>&1 || true
    # A run proves the prefix: it prints nothing of wine's own. Into a file, not a pipe: the
    # first run starts wine's services, which keep what they inherit open as long as the server.
    "$wine" cmd.exe /c echo ready </dev/null >"$WINEPREFIX.out" 2>&1 ||
      { cat "$WINEPREFIX.out"; echo "FAIL: wine does not start"; exit 1; }
    [ "$(tr -d '\r' <"$WINEPREFIX.out")" = ready ] ||
      { echo "FAIL: wine printed:"; cat "$WINEPREFIX.out"; exit 1; }
    echo "wine session in $WINEPREFIX: ok"
    ;;
  stop)
    "$wineserver" -k 2>/dev/null
    echo "wine session ended"
    ;;
esac
exit 0
