#!/usr/bin/env bash
# The transfer progress as a person sees it: a bar redrawn in place in an
# 80-column terminal (a tmux pane), plain lines when the output is piped.
#   progress-terminal.sh PORT TOOL
set -uo pipefail
port=$1 tool=$2
failures=0
work=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-progress.XXXXXX")
session=kvtool-progress-$$
trap 'tmux kill-session -t "$session" 2>/dev/null; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 31 + (i >> 9) * 7) & 0xFF for i in range(1 << 20)))" >"$work/book.brl"
"$tool" -p "$port" --yes files put "$work/book.brl" /book.brl 2>/dev/null || fail "put before the fetch"

# tmux without a server of the user's own: a socket in the work folder.
tm() { tmux -S "$work/tmux" "$@"; }
tm new-session -d -s "$session" -x 80 -y 24 \
  "'$tool' -p '$port' files get /book.brl '$work/back.brl'; echo \"exit \$?\"; sleep 60"

# Wait for a bar with a rate and a time left, then judge that screen.
bar=''
for _ in $(seq 300); do
  screen=$(tm capture-pane -p -t "$session")
  bar=$(grep -E '^/book\.brl \[' <<<"$screen" | tail -n 1)
  grep -q ' left$' <<<"$bar" && break
  sleep 0.1
done
echo "screen: $bar"
if ! grep -Eq '^/book\.brl \[#* *\] +[0-9]{1,2}% [0-9.]+ [KM]i?B/1\.0 MiB [0-9.]+ [KM]iB/s [0-9]+:[0-9]{2} left$' <<<"$bar"; then
  fail "no bar under way in the pane:"
  sed 's/^/  /' <<<"$screen" >&2
fi
[ "${#bar}" -le 80 ] || fail "the bar is ${#bar} columns wide in an 80-column pane"
# Redrawn in place: one bar line on the screen, no plain progress lines.
[ "$(grep -c 'book\.brl' <<<"$screen")" -eq 1 ] || fail "more than one progress line on the screen"
tm kill-session -t "$session"
sleep 0.5

# Piped through cat the same progress comes as one plain line per tenth.
tm new-session -d -s "$session" -x 80 -y 24 \
  "'$tool' -p '$port' --yes files put '$work/book.brl' /again.brl 2>&1 | cat; echo \"exit \$?\"; sleep 60"
for _ in $(seq 300); do
  screen=$(tm capture-pane -p -t "$session")
  grep -q '^exit ' <<<"$screen" && break
  sleep 0.1
done
expected=$(for p in 10 20 30 40 50 60 70 80 90 100; do echo "/again.brl: $p%"; done)
got=$(grep -E '^/again\.brl: ' <<<"$screen" | sed -E 's/ \(.*//')
[ "$got" = "$expected" ] || { fail "piped progress is not ten plain lines:"; sed 's/^/  /' <<<"$screen" >&2; }
grep -q '\[' <<<"$screen" && fail "a bar was drawn into a pipe"
grep -q '^exit 0$' <<<"$screen" || fail "the piped put did not end with exit 0"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all checks passed"
