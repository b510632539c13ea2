#!/usr/bin/env bash
# The command line of morvane-sim: arguments, links, the command it runs,
# and a display spoken to through the pty. Usage: morvane-sim-cli.sh <morvane-sim>
set -uo pipefail
SIM=${1:?path of morvane-sim}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
failures=0

check() { # description, expected status, command...
  local what=$1 want=$2; shift 2
  "$@" >"$TMP/out" 2>"$TMP/err"
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: status $got, expected $want"
    sed 's/^/  | /' "$TMP/out" "$TMP/err"
    failures=$((failures + 1))
  else
    echo "ok: $what"
  fi
}

# Talks to the display on $KV_SIM_PTY like a program on a COM port: 19200 8O1,
# raw; sends the hex bytes of $1 and prints the hex of what comes back within 300 ms.
cat >"$TMP/talk.py" <<'PY'
import os, select, sys, termios, time
fd = os.open(os.environ["KV_SIM_PTY"], os.O_RDWR | os.O_NOCTTY)
a = termios.tcgetattr(fd)
a[0] = 0; a[1] = 0; a[3] = 0
a[2] = (a[2] & ~(termios.CSIZE | termios.CSTOPB)) | termios.CS8 | termios.PARENB | termios.PARODD | termios.CREAD | termios.CLOCAL
a[4] = a[5] = termios.B19200
termios.tcsetattr(fd, termios.TCSANOW, a)
os.write(fd, bytes.fromhex(sys.argv[1]))
got = b""
end = time.time() + 0.3
while time.time() < end:
    r, _, _ = select.select([fd], [], [], 0.05)
    if r:
        got += os.read(fd, 64)
print(got.hex())
PY
answer() { # expected hex, sim args..., sends $SEND
  local want=$1; shift
  local got
  got=$("$SIM" "$@" -- python3 "$TMP/talk.py" "$SEND" 2>"$TMP/err")
  if [ "$got" != "$want" ]; then
    echo "FAIL: $* with $SEND: got '$got', expected '$want'"
    sed 's/^/  | /' "$TMP/err"
    failures=$((failures + 1))
  else
    echo "ok: $* answers $SEND with ${want:-nothing}"
  fi
}

check "help" 0 "$SIM" --help
grep -q -- '--type' "$TMP/out" || { echo "FAIL: help does not name --type"; failures=$((failures + 1)); }
for bad in "--type 300" "--type x" "--version 70000" "--bogus" "--set colour=red" "--set novalue" \
           "--fault nonsense" "--fault truncate" "--com 0" "--link a --com 3" "--type"; do
  # shellcheck disable=SC2086
  check "refuses $bad" 2 "$SIM" $bad -- true
done
check "com without a prefix" 2 env -u WINEPREFIX "$SIM" --com 5 -- true
check "com with a directory that is no prefix" 2 "$SIM" --wineprefix "$TMP/none" --com 5 -- true

check "passes the command's status on" 7 "$SIM" -- sh -c 'exit 7'
check "a command that cannot run" 127 "$SIM" -- "$TMP/no-such-program"
check "link leads to the pty while the command runs" 0 \
  "$SIM" --link "$TMP/line" -- sh -c 'test -L "$0" && test "$(readlink "$0")" = "$KV_SIM_PTY"' "$TMP/line"
[ -e "$TMP/line" ] || [ -L "$TMP/line" ] && { echo "FAIL: link left behind"; failures=$((failures + 1)); }

touch "$TMP/file"
check "does not replace a file" 2 "$SIM" --link "$TMP/file" -- true
[ -f "$TMP/file" ] || { echo "FAIL: file replaced"; failures=$((failures + 1)); }

mkdir -p "$TMP/prefix/dosdevices"
ln -s /dev/null-stale "$TMP/prefix/dosdevices/com32"
check "links comN in the prefix and names it" 0 "$SIM" --wineprefix "$TMP/prefix" --com 32 -- \
  sh -c 'test "$KV_SIM_COM" = 32 && test "$(readlink "$0")" = "$KV_SIM_PTY"' "$TMP/prefix/dosdevices/com32"
[ -L "$TMP/prefix/dosdevices/com32" ] && { echo "FAIL: stale link not removed"; failures=$((failures + 1)); }
check "takes the prefix from WINEPREFIX" 0 env WINEPREFIX="$TMP/prefix" "$SIM" --com 33 -- \
  sh -c 'test -L "$0"' "$TMP/prefix/dosdevices/com33"

SEND=ff answer fe90 --type 0x90
SEND=0c answer 060c010516 --version 261
SEND=0c answer "" --version none
SEND=ff0c answer fe74060c000216
SEND=ff answer fe --fault truncate:1,handler=identification
SEND=ff answer "15" --fault garbage:15

# Without a command: prints the slave's path, serves until SIGTERM, removes its link.
"$SIM" --link "$TMP/served" >"$TMP/path" 2>"$TMP/err" &
pid=$!
for _ in $(seq 100); do [ -s "$TMP/path" ] && break; sleep 0.05; done
if [ "$(readlink "$TMP/served")" != "$(head -n 1 "$TMP/path")" ]; then
  echo "FAIL: served link does not lead to the printed path"; failures=$((failures + 1))
fi
kill -TERM "$pid"
wait "$pid"
status=$?
if [ "$status" -ne 0 ] || [ -L "$TMP/served" ]; then
  echo "FAIL: SIGTERM: status $status, link left: $( [ -L "$TMP/served" ] && echo yes || echo no)"
  failures=$((failures + 1))
else
  echo "ok: SIGTERM ends serving and removes the link"
fi

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
