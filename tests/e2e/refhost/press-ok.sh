#!/usr/bin/env bash
# press-ok.sh KVSCREENS WINE-RUN... :: COMMAND...
# Runs COMMAND, and beside it KVSCREENS --press-ok through WINE-RUN (the Wine
# runner of the test's prefix), which waits for the reminder dialog, writes
# its place into a marker file and presses OK a second after it came up, as
# a user would. Exits with COMMAND's status after both have ended.
set -u
kvscreens=${1:?kvscreens.exe}
shift
run=()
while [ $# -gt 0 ] && [ "$1" != "::" ]; do
  run+=("$1")
  shift
done
[ "${1:-}" = "::" ] || { echo "press-ok: no :: before the command" >&2; exit 2; }
shift
# No window manager runs on the bare X server: Wine manages its windows
# itself, else a dialog seems to go while it waits for the manager.
"${run[@]}" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
marker=$(mktemp -u /tmp/kvpressok.XXXXXX)
(
  "${run[@]}" "$kvscreens" --press-ok "Z:$marker" &
  pid=$!
  for _ in $(seq 600); do [ -s "$marker" ] && break; sleep 0.1; done
  sleep 1
  rm -f "$marker"
  wait "$pid"
) &
pressing=$!
"$@"
status=$?
wait "$pressing" || true
rm -f "$marker"
exit $status
