#!/bin/sh
# wine_prefix.sh start|end PREFIX: makes the Wine prefix where it is missing, or ends its server
# at once rather than after Wine's linger of some seconds.
set -eu
export WINEPREFIX="$2" WINEDEBUG=-all
case "$1" in
start)
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        rm -rf "$WINEPREFIX"
        # No Mono or Gecko to offer: the programs need neither.
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i
        wineserver -w
    fi
    ;;
end)
    wineserver -k 2>/dev/null || true
    ;;
esac
