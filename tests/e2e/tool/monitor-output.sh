#!/usr/bin/env bash
# What morvane-tool monitor prints of one simulated display, in text and in
# JSON, and that a display without monitor mode is refused at once.
#   monitor-output.sh CASE SIM TOOL
# The simulator serves the display on a pty link and logs the line; the
# display streams its "changes" scene: the same text or cells again at the
# same place, then at a new place only, and text with bytes from 0x80 up.
set -uo pipefail
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

if [ "$1" != inside ]; then
  case=$1 sim=$2 tool=$3
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-monitor-$case.XXXXXX")
  trap 'rm -rf "$scratch"' EXIT
  link=$scratch/tty trace=$scratch/trace
fi

# serve SIM_ARGS...: the simulator serves while this script runs its CASE
# inside; its line log goes to $trace (and so does what the inside writes
# to standard error).
serve() {
  "$sim" "$@" --trace --link "$link" -- "$0" inside "$case" "$link" "$tool" "$scratch" 2>"$trace"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    fail "the steps against the display failed (exit $rc); line log:"
    sed 's/^/  /' "$trace"
  fi
}

# The bytes the computer sent, as one line of hex pairs.
sent() {
  sed -n 's/^morvane-sim: > //p' "$trace" | tr '\n' ' '
}

if [ "$1" = inside ]; then
  case=$2 link=$3 tool=$4 scratch=$5
  out=$scratch/out err=$scratch/err

  # watch LINES [--json]: monitor until it has printed LINES lines, then
  # Ctrl+C; the output must be exactly the lines expected.
  watch() {
    local expected=$1 pid rc
    shift
    "$tool" -p "$link" "$@" monitor >"$out" 2>"$err" </dev/null &
    pid=$!
    for _ in $(seq 300); do
      [ "$(wc -l <"$out")" -ge "$(printf '%s\n' "$expected" | wc -l)" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -INT "$pid" 2>/dev/null
    wait "$pid"
    rc=$?
    [ "$rc" -eq 130 ] || fail "monitor $* ended by Ctrl+C exited $rc, expected 130: $(cat "$err")"
    if [ "$(cat "$out")" != "$expected" ]; then
      fail "monitor $* printed:"
      sed 's/^/  got: /' "$out"
      printf '%s\n' "$expected" | sed 's/^/  expected: /'
    fi
  }

  # A line of the newest family: the first cells, the rest of the 80 blank.
  cells() {
    printf '%s' "$1"
    for _ in $(seq $((80 - ${#1}))); do printf '⠀'; done
  }

  case $case in
  escape)
    watch $'5: HELLO\n7: HELLO\n7: Grüße\n0: € 12'
    watch $'{"position":5,"text":"HELLO"}\n{"position":7,"text":"HELLO"}\n{"position":7,"text":"Grüße"}\n{"position":0,"text":"€ 12"}' --json
    ;;
  stx)
    # The library hands XYZ at 0 on twice; it is news once.
    watch $'-40: XYZ\n0: XYZ\n0: Grüße\n1: € 12'
    watch $'{"position":-40,"text":"XYZ"}\n{"position":0,"text":"XYZ"}\n{"position":0,"text":"Grüße"}\n{"position":1,"text":"€ 12"}' --json
    ;;
  cells)
    a=$(cells ⠁⢀⠃) b=$(cells ⣿⣀⡿)
    watch "0: $a"$'\n'"3: $a"$'\n'"3: $b"
    watch "{\"cells\":\"$a\",\"position\":0}"$'\n'"{\"cells\":\"$a\",\"position\":3}"$'\n'"{\"cells\":\"$b\",\"position\":3}" --json
    ;;
  quenby)
    # A control byte would reach the terminal as a command: it shows as its
    # symbol (the JSON string keeps it, escaped).
    watch $'0: HELLO\n0: Grüße\n0: ␛[31mRED\n0: € 12'
    watch $'{"position":0,"text":"HELLO"}\n{"position":0,"text":"Grüße"}\n{"position":0,"text":"\\u001b[31mRED"}\n{"position":0,"text":"€ 12"}' --json
    ;;
  refused:*)
    # Without the refusal the tool would watch until Ctrl+C; the bound only
    # keeps a hang from holding the suite.
    timeout 60 "$tool" -p "$link" monitor >"$out" 2>"$err" </dev/null
    rc=$?
    [ "$rc" -eq 1 ] || fail "monitor on a display without monitor mode exited $rc, expected 1"
    grep -Fqx "morvane-tool: the ${case#refused:} on $link has no monitor mode" "$err" ||
      fail "no plain refusal naming the display: $(cat "$err")"
    [ -s "$out" ] && fail "monitor printed: $(cat "$out")"
    ;;
  esac
  exit $((failures > 0))
fi

case $case in
escape) serve --type 0x74 --version 2 --set monitor.scene=changes ;;
stx) serve --type 0x74 --version 2 --set monitor.scene=changes --set monitor.form=stx ;;
cells) serve --type 0x54 --version 300 --set monitor.scene=changes ;;
quenby) serve --type 0x90 --version 1 --set monitor.scene=changes ;;
mirlo) case="refused:Mirlo" && serve --type 0x44 --version 2 ;;
dunmere) case="refused:Dunmere 40" && serve --type 0x84 --version 1 ;;
*)
  echo "monitor-output.sh: unknown case $case" >&2
  exit 2
  ;;
esac

line=$(sent)
case $case in
refused:*)
  # The identification went out, then nothing that switches a monitor on.
  case " $line" in *" FF "*) ;; *) fail "the line log shows no identification: $line" ;; esac
  if printf '%s\n' "$line" | grep -Eq '0B 01|05 07|79 .. 01 07 16|79 .. 02 0B'; then
    fail "monitor bytes went to a display without monitor mode: $line"
  fi
  ;;
escape | stx)
  # Switched on and, at Ctrl+C, off again, for each of the two runs.
  [ "$(printf '%s\n' "$line" | grep -o '0B 00' | wc -l)" -eq 2 ] || fail "not switched off twice: $line"
  ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
echo "all checks passed"
