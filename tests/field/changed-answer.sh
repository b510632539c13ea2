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

# row TRACE LINE NEW-BYTES REPORTED-LINE: line LINE of TRACE (bytes from the
# display) becomes "< NEW-BYTES"; the replay must stop at REPORTED-LINE.
row() {
  local name=$1 line=$2 bytes=$3 reported=$4 rc command
  command=$(sed -n 's/^# field: command: //p' "$here/$name.trace")
  awk -v n="$line" -v b="$bytes" 'NR == n { if ($2 != "<") exit 3; $0 = $1 " < " b } { print }' \
    "$here/$name.trace" >"$scratch/$name.trace" || { echo "FAIL: $name line $line holds no answer" >&2; failures=$((failures + 1)); return; }
  # shellcheck disable=SC2086
  (cd "$scratch" && "$sim" --replay "$scratch/$name.trace" --link "$scratch/tty" -- "$tool" -p "$scratch/tty" $command \
    >"$scratch/out" 2>"$scratch/err" </dev/null)
  rc=$?
  if [ "$rc" != 4 ] || ! grep -q "^morvane-sim: replay stopped at trace line $reported: " "$scratch/err" ||
    ! grep -q "^  expected: " "$scratch/err" || ! grep -q "^  seen: " "$scratch/err" ||
    ! grep -q "^  the last exchanges before:" "$scratch/err"; then
    echo "FAIL: $name with line $line changed to '$bytes': exit $rc, no report naming line $reported:" >&2
    sed 's/^/  /' "$scratch/err" >&2
    failures=$((failures + 1))
    return
  fi
  echo "ok: $name, line $line changed to '$bytes': $(grep '^morvane-sim: replay stopped' "$scratch/err")"
}

row pellin-info 14 "54" 26
row pellin-files-put 47 "15" 49
row falora-info 11 "74" 23
row quenby-info 12 "54" 24
[ "$failures" -eq 0 ]
