#!/usr/bin/env bash
# wine-xvfb-run.sh [--prefix DIR [--fonts DIR]] [--screen WxHxD] [--timeout SECONDS] -- COMMAND...
#
# Runs COMMAND on an X server of its own (Xvfb). With --prefix, COMMAND's
# Windows programs run in the Wine prefix DIR (KV_WINEPREFIX and WINEPREFIX
# are set to it): its session is started before COMMAND, from a program with
# no output and on this display (a prefix's desktop binds to the display of
# its first program), and ended after COMMAND, before the X server goes. A
# session left without its X server never ends, and its processes hold the
# caller's output open; whoever reads that output to the end (ctest) would
# wait for them. So a session that does not end fails the run, naming the
# prefix and what was left.
#
# --fonts copies the fonts of a folder into the prefix's Fonts folder when
# the prefix is made (Wine's own MS Sans Serif, say, which Windows has).
#
# --timeout (default: $KV_RUN_TIMEOUT, if set) ends COMMAND after SECONDS
# (exit status 124), so that a hang is reported, and cleaned up, before the
# caller's own time-out kills us.
#
# The display number comes from Xvfb itself (-displayfd): it takes the first
# free one atomically, where xvfb-run -a can hand the same number to two
# runs that start at the same time.
set -uo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
prefix= fonts= screen=1024x768x24 limit=${KV_RUN_TIMEOUT:-}
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --fonts) fonts=$2; shift 2 ;;
    --screen) screen=$2; shift 2 ;;
    --timeout) limit=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: wine-xvfb-run.sh [--prefix DIR [--fonts DIR]] [--screen WxHxD] [--timeout S] -- COMMAND..." >&2; exit 2; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/kv-xvfb.XXXXXX")
xpid= child=
status=0

end_session() {
  [ -n "$prefix" ] || return 0
  # shellcheck source=wine-prefix.sh
  (export WINEPREFIX=$prefix; . "$here/wine-prefix.sh"; kv_end_session) || status=1
}

end_x() {
  [ -n "$xpid" ] || return 0
  kill "$xpid" 2>/dev/null || true
  local i
  for i in $(seq 50); do
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$xpid" 2>/dev/null || true
  wait "$xpid" 2>/dev/null || true
  xpid=
}

# A Windows program may ignore SIGTERM: the wait is bounded.
end_child() {
  [ -n "$child" ] || return 0
  local i
  kill "$child" 2>/dev/null || true
  for i in $(seq 50); do
    kill -0 "$child" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$child" 2>/dev/null || true
  wait "$child" 2>/dev/null || true
  child=
}

# On a signal the session goes first: that ends the Windows programs of
# the command, whatever runs them.
cleanup() {
  end_session
  end_child
  end_x
  rm -rf "$scratch"
}
trap 'cleanup; exit $status' EXIT
trap 'status=130; exit' INT
trap 'status=143; exit' TERM HUP

# Only who can read the cookie may use the display. The server takes every
# cookie of its file, whatever display the entry names; clients look for the
# entry of their display, added once the number is known.
export XAUTHORITY=$scratch/Xauthority
cookie=$(mcookie 2>/dev/null || od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
xauth -q -f "$XAUTHORITY" add :0 . "$cookie" 2>/dev/null

start_x() {
  local i
  rm -f "$scratch/display"
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -auth "$XAUTHORITY" \
    3>"$scratch/display" </dev/null >"$scratch/xvfb.log" 2>&1 &
  xpid=$!
  for i in $(seq 300); do
    if grep -q '^[0-9][0-9]*$' "$scratch/display" 2>/dev/null; then
      DISPLAY=:$(cat "$scratch/display")
      export DISPLAY
      xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie" 2>/dev/null
      return 0
    fi
    kill -0 "$xpid" 2>/dev/null || break
    sleep 0.1
  done
  end_x
  return 1
}

started=0
for attempt in 1 2 3; do
  if start_x; then started=1; break; fi
  sleep "$attempt"
done
if [ "$started" = 0 ]; then
  echo "wine-xvfb-run: Xvfb did not start:" >&2
  cat "$scratch/xvfb.log" >&2
  status=1
  exit
fi

copy_fonts() {
  cp "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
}

if [ -n "$prefix" ]; then
  export KV_WINEPREFIX=$prefix WINEPREFIX=$prefix
  if [ -n "$fonts" ] &&
     ! (. "$here/wine-prefix.sh"; kv_prepare_prefix copy_fonts); then
    echo "wine-xvfb-run: could not make $prefix with the fonts of $fonts" >&2
    status=1
    exit
  fi
  if ! "$here/wine-run.sh" --start-session 30; then
    echo "wine-xvfb-run: could not start a Wine session in $prefix" >&2
    status=1
    exit
  fi
fi

# In the background, so that a signal to us is handled at once.
if [ -n "$limit" ]; then
  timeout -k 10 "$limit" "$@" <&0 &
else
  "$@" <&0 &
fi
child=$!
wait "$child"
rc=$?
child=
if [ -n "$limit" ] && [ "$rc" = 124 ]; then
  echo "wine-xvfb-run: $* did not end within $limit s${prefix:+ (Wine prefix $prefix)}" >&2
fi
[ "$rc" = 0 ] || status=$rc
exit
