#!/usr/bin/env bash
# Benchmarks: each program below out/native/tools/*/ whose name ends in
# "bench" runs in turn; arguments are passed to every one.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
found=0
for program in out/native/tools/*/*bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done
if [ "$found" -eq 0 ]; then
  echo "bench: no benchmark programs built" >&2
  exit 1
fi
exit $status
