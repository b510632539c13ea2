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
# shellcheck source=wine-prefix.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
kv_prepare_prefix
# A wineserver that the program below starts would inherit its output. ctest
# reads a test's output to the end, so it would wait for the server too, which
# outlives the program while other tests use the prefix. Started here, with
# no output, the server holds nothing of the test's; if one runs already,
# this returns at once.
wineserver </dev/null >/dev/null 2>&1 || true
exec wine "$@"
