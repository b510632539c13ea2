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

# --replay: the display of a recorded trace, spoken to by a program of our own.
printf '# trace format 1\n0.0 open serial 19200\n0.1 > FF\n0.2 < FE 74\n0.3 close\n' >"$TMP/ff.trace"
SEND=ff answer fe74 --replay "$TMP/ff.trace"
SEND=0c answer "" --replay "$TMP/ff.trace"
check "a replay followed to its end passes the command's status on" 0 "$SIM" --replay "$TMP/ff.trace" -- \
  python3 "$TMP/talk.py" ff
grep -q "^morvane-sim: replay of .* played to the end: 1 exchanges in 1 sessions" "$TMP/err" ||
  { echo "FAIL: no end-of-replay line: $(cat "$TMP/err")"; failures=$((failures + 1)); }
check "a replay the program parts from exits 4" 4 "$SIM" --replay "$TMP/ff.trace" -- python3 "$TMP/talk.py" fe
grep -q "^morvane-sim: replay stopped at trace line 3: the program's bytes differ" "$TMP/err" ||
  { echo "FAIL: no report naming line 3: $(cat "$TMP/err")"; failures=$((failures + 1)); }
sed 's/open serial 19200/open serial 57600/' "$TMP/ff.trace" >"$TMP/fast.trace"
check "a replay checks the line rate" 4 "$SIM" --replay "$TMP/fast.trace" -- python3 "$TMP/talk.py" ff
grep -q "the line is at 19200 baud, the recording's at 57600" "$TMP/err" ||
  { echo "FAIL: no line rate report: $(cat "$TMP/err")"; failures=$((failures + 1)); }
printf '0.0 open hid\n' >"$TMP/hid.trace"
check "refuses a HID trace" 2 "$SIM" --replay "$TMP/hid.trace" -- true
grep -q "hid.trace: line 1: the trace is of a HID port" "$TMP/err" ||
  { echo "FAIL: the HID trace's refusal: $(cat "$TMP/err")"; failures=$((failures + 1)); }
check "refuses a trace it cannot read" 2 "$SIM" --replay "$TMP/no-such.trace" -- true
check "refuses --replay with a display of its own" 2 "$SIM" --replay "$TMP/ff.trace" --type 0x54 -- true

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
