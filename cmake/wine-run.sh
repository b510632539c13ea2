#!/usr/bin/env bash
# Runs a Windows program under Wine in the build tree's private prefix.
# The prefix is created on first use; a lock keeps parallel tests from
# booting it twice.
set -euo pipefail
: "${KV_WINEPREFIX:?set KV_WINEPREFIX to the Wine prefix of the build tree}"
export WINEPREFIX="$KV_WINEPREFIX"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win32
mkdir -p "$(dirname "$WINEPREFIX")"
(
  flock 9
  if [ ! -f "$WINEPREFIX/.kv-ready" ]; then
    rm -rf "$WINEPREFIX"
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w || true
    [ -d "$WINEPREFIX/drive_c" ] || { echo "wine-run: could not create $WINEPREFIX" >&2; exit 1; }
    touch "$WINEPREFIX/.kv-ready"
  fi
) 9>"$WINEPREFIX.lock"
exec wine "$@"
