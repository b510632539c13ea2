#!/usr/bin/env bash
# One recorded session of tests/field/ played again: morvane-sim --replay
# serves the trace while the current tool runs the trace's command; the tool
# must give the result the trace names and the replay must reach its end.
#   replay.sh TRACE SIM TOOL [RUNNER ARGS...]            natively, on a pty link
#   replay.sh --wine PREFIX COM TRACE SIM RUNNER TOOL.exe  under Wine, as COMn
# The trace's own lines say what to run and what must come of it:
#   # field: command: files put book.brl     (the port is added: -p PORT)
#   # field: exit: 0
#   # field: out: REGEX / # field: err: REGEX  (a line of standard output / error;
#                                              PORT stands for the port's name)
#   # field: absent: FILE / # field: same: FILE FIXTURE
#   # field: pace                            (replayed at the recorded pace)
# Files the command names are taken from tests/field/files/, copied into a
# scratch folder the command runs in.
set -uo pipefail
export TZ=UTC
here=$(cd "$(dirname "$0")" && pwd)
wine=
if [ "$1" = --wine ]; then
  wine=1 prefix=$2 com=$3
  shift 3
fi
trace=$1 sim=$2
shift 2
tool=("$@")
case $trace in /*) ;; *) trace=$PWD/$trace ;; esac
name=$(basename "$trace" .trace)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvfield-$name.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cp -r "$here/files/." "$scratch/"
# The newest family is sent a file's time with it: the same in every checkout.
find "$scratch" -type f -exec touch -d "2026-12-01 10:00:00 UTC" {} +

field() { sed -n "s/^# field: $1: //p" "$trace"; }
command=$(field command)
[ -n "$command" ] || { echo "FAIL: $trace names no command (# field: command: ...)" >&2; exit 1; }
expected=$(field exit)
pace=()
grep -q '^# field: pace$' "$trace" && pace=(--pace)
if [ -n "$wine" ]; then
  port=COM$com
  simport=(--com "$com" --wineprefix "$prefix")
else
  port=$scratch/tty
  simport=(--link "$port")
fi
# shellcheck disable=SC2086
(cd "$scratch" && "$sim" --replay "$trace" "${pace[@]}" "${simport[@]}" -- "${tool[@]}" -p "$port" $command \
  >"$scratch/out" 2>"$scratch/err" </dev/null)
rc=$?
sed -i 's/\r$//' "$scratch/out" "$scratch/err"
failures=0
fail() {
  echo "FAIL: $name: $*" >&2
  failures=$((failures + 1))
}
if [ "$rc" = 4 ] || ! grep -q "^morvane-sim: replay of .* played to the end" "$scratch/err"; then
  fail "the replay did not reach the end of the recording (exit $rc)"
elif [ "$rc" != "${expected:-0}" ]; then
  fail "morvane-tool $command exited $rc, expected ${expected:-0}"
fi
while IFS= read -r pattern; do
  [ -z "$pattern" ] && continue
  grep -Eq -- "${pattern//PORT/$port}" "$scratch/out" || fail "no line of standard output matches '$pattern'"
done <<<"$(field out)"
while IFS= read -r pattern; do
  [ -z "$pattern" ] && continue
  grep -Eq -- "${pattern//PORT/$port}" "$scratch/err" || fail "no line of standard error matches '$pattern'"
done <<<"$(field err)"
while IFS= read -r file; do
  [ -z "$file" ] && continue
  [ -e "$scratch/$file" ] && fail "$file is left behind"
done <<<"$(field absent)"
while read -r file fixture; do
  [ -z "$file" ] && continue
  cmp -s "$scratch/$file" "$here/files/$fixture" || fail "$file is not the same as files/$fixture"
done <<<"$(field same)"
if [ "$failures" -ne 0 ]; then
  sed 's/^/  out: /' "$scratch/out" >&2
  sed 's/^/  err: /' "$scratch/err" >&2
  exit 1
fi
echo "ok: $name: morvane-tool $command (exit $rc); $(sed -n 's/^morvane-sim: replay of .* played to the end: //p' "$scratch/err")"
