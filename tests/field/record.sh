#!/usr/bin/env bash
# Records (again) a session of tests/field/ against morvane-sim: runs the
# commands the trace's "before" lines name untraced, then its command with
# --trace, and writes the new trace under the trace's own "# field:" and
# "# note:" lines. For a new case, write those lines into NAME.trace first.
#   record.sh SIM TOOL NAME...
#   # field: sim: --type 0x74 --version 2     (the display recorded)
#   # field: before: files put book.brl       (run first, not traced)
# A hand-edited trace ("# field: edited: ...") or one from the field (no
# "sim" line) is not recorded again: mend it by hand.
set -euo pipefail
export TZ=UTC
here=$(cd "$(dirname "$0")" && pwd)
sim=$(readlink -f "$1") tool=$(readlink -f "$2")
shift 2
for name in "$@"; do
  trace=$here/$name.trace
  if grep -q '^# field: edited:' "$trace" || ! grep -q '^# field: sim: ' "$trace"; then
    echo "record.sh: $name was edited by hand or comes from the field; not recorded again" >&2
    continue
  fi
  field() { sed -n "s/^# field: $1: //p" "$trace"; }
  scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvfield-record.XXXXXX")
  cp -r "$here/files/." "$scratch/"
  # The newest family is sent a file's time with it: the same in every checkout.
  find "$scratch" -type f -exec touch -d "2026-12-01 10:00:00 UTC" {} +
  pace=()
  grep -q '^# field: pace$' "$trace" && pace=(--pace)
  script=$scratch/steps.sh
  {
    echo 'cd "$1"'
    while IFS= read -r before; do
      [ -n "$before" ] && echo "\"$tool\" -p \"\$1/tty\" $before >/dev/null 2>&1 || true"
    done <<<"$(field before)"
    echo "\"$tool\" -p \"\$1/tty\" --trace \"\$1/new.trace\" $(field command) >/dev/null 2>&1 || true"
  } >"$script"
  # shellcheck disable=SC2046
  "$sim" $(field sim) "${pace[@]}" --link "$scratch/tty" -- bash "$script" "$scratch"
  { grep -E '^# (field|note):' "$trace"; cat "$scratch/new.trace"; } >"$scratch/whole.trace"
  mv "$scratch/whole.trace" "$trace"
  rm -rf "$scratch"
  echo "record.sh: $name recorded"
done
