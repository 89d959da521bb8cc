#!/usr/bin/env bash
# Runs a command (a Windows test program under Wine) on an X server and in a Wine prefix
# of its own, so that a screen size or a user setting it needs never reaches the lane's
# shared screen and prefix. Usage: own_wine_screen.sh WIDTHxHEIGHT command [argument...]
set -euo pipefail
screen="$1"
shift
WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/tarlume-wine-XXXXXX")"
export WINEPREFIX
trap 'rm -rf "$WINEPREFIX"' EXIT
# Wine's processes, its server included, end before the X server they draw on.
xvfb-run -a -s "-screen 0 ${screen}x24" bash -c '
  wineserver -p
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
  status=0
  "$@" || status=$?
  wineserver -k
  exit "$status"' own-wine-screen "$@"
