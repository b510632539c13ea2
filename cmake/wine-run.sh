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
# The first program of a Wine session starts the server and the system's own
# processes (services, device hosts), which inherit its output and live as
# long as the session. ctest reads a test's output to the end, so it would
# wait for them too, until no other test had used the prefix for a while.
# --start-session SECONDS starts them from a program with no output, in a
# session that lasts until SECONDS after its last program: run once before
# the tests that share a prefix.
if [ "${1:-}" = "--start-session" ]; then
  kv_start_session "${2:?seconds}"
  exit $?
fi
# Otherwise a session is started here the same way when the prefix has none,
# so that no program of a test becomes the first of a session.
[ -n "$(kv_session_pids "$WINEPREFIX")" ] || kv_start_session 10 || true
exec wine "$@"
