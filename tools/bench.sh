#!/usr/bin/env bash
# Benchmarks: kvbench, built in a tree of its own without sanitizers and with
# optimisation (out/bench-build), so that the figures are the library's and
# not the checkers'. Arguments are passed on (kvbench --help lists them);
# results go to out/bench/latest.json, the run before to previous.json,
# with the size of the release tree's ServiceBytes.dll.
set -euo pipefail
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
[ "$JOBS" -gt 8 ] && JOBS=8
if [ ! -f out/bench-build/CMakeCache.txt ]; then
  cmake -S . -B out/bench-build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build out/bench-build -j "$JOBS" --target kvbench
# The size of the DLL that ships (the release tree's, which ./run build
# builds), recorded beside the run before's.
sizes=()
if [ -f out/release-win32/build.ninja ]; then
  cmake --build out/release-win32 -j "$JOBS" --target ServiceBytes >/dev/null
  sizes=(--size ServiceBytes.dll=out/release-win32/ServiceBytes.dll)
fi
exec out/bench-build/tools/bench/kvbench --out out/bench "${sizes[@]}" "$@"
