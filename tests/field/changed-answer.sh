#!/usr/bin/env bash
# Recordings with one byte of the display's answer changed: the tool reacts
# otherwise than it did, and the replay must stop with its report, naming the
# trace line where the program's bytes part from the recording, the bytes
# expected and seen and the exchanges before.
#   changed-answer.sh SIM TOOL
set -uo pipefail
export TZ=UTC
here=$(cd "$(dirname "$0")" && pwd)
sim=$1 tool=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvfield-changed.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/files/." "$scratch/"
find "$scratch" -type f -exec touch -d "2026-12-01 10:00:00 UTC" {} +
failures=0

# row TRACE ANSWER N NEW: the N-th line of TRACE whose event is "< ANSWER"
# (bytes from the display) becomes "< NEW"; the replay must stop with its
# report at a request line of the trace after the one changed.
row() {
  local name=$1 answer=$2 nth=$3 bytes=$4 rc command line reported
  command=$(sed -n 's/^# field: command: //p' "$here/$name.trace")
  line=$(awk -v a="< $answer" -v n="$nth" '{ e = $0; sub(/^[0-9.]+ /, "", e) } e == a && ++k == n { print NR; exit }' \
    "$here/$name.trace")
  if [ -z "$line" ]; then
    echo "FAIL: $name has no answer '$answer' number $nth" >&2
    failures=$((failures + 1))
    return
  fi
  awk -v n="$line" -v b="$bytes" 'NR == n { $0 = $1 " < " b } { print }' "$here/$name.trace" >"$scratch/$name.trace"
  # shellcheck disable=SC2086
  (cd "$scratch" && "$sim" --replay "$scratch/$name.trace" --link "$scratch/tty" -- "$tool" -p "$scratch/tty" $command \
    >"$scratch/out" 2>"$scratch/err" </dev/null)
  rc=$?
  reported=$(sed -n 's/^morvane-sim: replay stopped at trace line \([0-9]*\): .*/\1/p' "$scratch/err")
  if [ "$rc" != 4 ] || [ -z "$reported" ] || [ "$reported" -le "$line" ] ||
    ! sed -n "${reported}p" "$scratch/$name.trace" | grep -Eq '^[0-9.]+ > ' ||
    ! grep -q "^  expected: " "$scratch/err" || ! grep -q "^  seen: " "$scratch/err" ||
    ! grep -q "^  the last exchanges before:" "$scratch/err"; then
    echo "FAIL: $name with line $line changed to '< $bytes': exit $rc, no report naming a request after it:" >&2
    sed 's/^/  /' "$scratch/err" >&2
    failures=$((failures + 1))
    return
  fi
  echo "ok: $name, line $line changed to '< $bytes': $(grep '^morvane-sim: replay stopped' "$scratch/err")"
}

# The type in the identification's answer: the tool speaks another family's protocol.
row pellin-info 74 1 54
row falora-info 54 1 74
row quenby-info 90 1 54
# The display refuses the start of a file transfer (NAK for ACK): the tool gives it up.
row pellin-files-put 06 3 15
[ "$failures" -eq 0 ]
