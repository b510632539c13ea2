#!/usr/bin/env bash
# Fuzz targets of fuzz/ in their clang tree out/fuzz.
#   tools/fuzz.sh build              configure and build every target
#   tools/fuzz.sh list               name the targets
#   tools/fuzz.sh [TARGET] [SECONDS] run one target (or each in turn) that long
#                                    (default 600 s), growing out/fuzz/corpus
# TIMEOUT=S is the time-out of one input in seconds (default 10): an input that
# takes longer is a hang, kept as a timeout- artifact, and it shows at once
# instead of after libFuzzer's own default of twenty minutes.
# PROCESSES=N runs N processes of each target on its one corpus (they pick up
# each other's finds); their output goes to out/fuzz/logs/<target>-<n>.log.
# Crashes are kept under out/fuzz/artifacts/; rerun one with
#   out/fuzz/fuzz_<target> out/fuzz/artifacts/<file>
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
TREE=out/fuzz
JOBS=${JOBS:-$(nproc)}
[ "$JOBS" -gt 8 ] && JOBS=8

build() {
  if [ ! -f "$TREE/CMakeCache.txt" ]; then
    CC=clang CXX=clang++ cmake -S fuzz -B "$TREE" -G Ninja -DCMAKE_BUILD_TYPE=Debug >/dev/null
  fi
  cmake --build "$TREE" -j "$JOBS"
}

targets() {
  local f
  for f in fuzz/*.cpp; do
    [ -e "$f" ] || continue
    basename "$f" .cpp
  done
}

case "${1:-}" in
  build) build; exit 0 ;;
  list) targets; exit 0 ;;
esac

target=${1:-}
seconds=${2:-600}
if [[ "$target" =~ ^[0-9]+$ ]] && [ -z "${2:-}" ]; then
  seconds=$target
  target=
fi
build
if [ -n "$target" ]; then
  if [ ! -f "fuzz/$target.cpp" ]; then
    echo "fuzz: no target '$target'; targets are:" $(targets) >&2
    exit 2
  fi
  set -- "$target"
else
  # shellcheck disable=SC2046
  set -- $(targets)
fi

processes=${PROCESSES:-1}
timeout=${TIMEOUT:-10}
if ! [[ "$timeout" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: TIMEOUT must be a whole number of seconds, not '$timeout'" >&2
  exit 2
fi
status=0
for t in "$@"; do
  mkdir -p "$TREE/corpus/$t" "$TREE/artifacts"
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds=("fuzz/corpus/$t")
  run=("$TREE/fuzz_$t" -max_total_time="$seconds" -timeout="$timeout" -print_final_stats=1
       -artifact_prefix="$ROOT/$TREE/artifacts/$t-" "$TREE/corpus/$t" "${seeds[@]}")
  if [ "$processes" -le 1 ]; then
    echo "== fuzz_$t for $seconds s"
    "${run[@]}" || status=1
    continue
  fi
  echo "== fuzz_$t for $seconds s in $processes processes (logs in $TREE/logs/)"
  mkdir -p "$TREE/logs"
  pids=()
  for n in $(seq 1 "$processes"); do
    "${run[@]}" > "$TREE/logs/$t-$n.log" 2>&1 &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do
    wait "$pid" || status=1
  done
  grep -h 'number_of_executed_units' "$TREE/logs/$t"-*.log |
    awk -v t="$t" '{ n += $2 } END { print "== fuzz_" t ": " n " executions in all" }'
done
exit $status
