#!/usr/bin/env bash
# The wire trace of an info session (morvane-tool --trace) against the
# simulator's own record of the same line: the same bytes, in the same
# order and direction.
#   trace-compare.sh SIM TOOL SIM-ARGS...
set -uo pipefail
sim=$1 tool=$2
shift 2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-trace.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
link=$scratch/display
"$sim" "$@" --trace --link "$link" -- "$tool" -p "$link" --trace "$scratch/tool.trace" info \
  >"$scratch/out" 2>"$scratch/sim.err"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "FAIL: morvane-tool info under the simulator exited $rc" >&2
  sed 's/^/  /' "$scratch/sim.err" >&2
  exit 1
fi
# Bytes to the display must agree exactly. Bytes from it are grouped by how
# many bytes the computer had sent before them; a group must agree too,
# except for the tail that a purge of the computer threw away unread (the
# display answered a byte the computer sends only to end a mode).
python3 - "$scratch/tool.trace" "$scratch/sim.err" <<'PY' || { sed 's/^/  tool: /' "$scratch/tool.trace" >&2; sed 's/^/  sim: /' "$scratch/sim.err" >&2; exit 1; }
import re, sys
from collections import defaultdict

tool_lines = open(sys.argv[1]).read().splitlines()
if not tool_lines or not tool_lines[0].startswith("# morvane-tool ") or "wire trace" not in tool_lines[0]:
    sys.exit("FAIL: the trace has no header: %r" % tool_lines[:1])
times = []
tool_sent, tool_got, purged_at = bytearray(), defaultdict(bytearray), set()
for line in tool_lines:
    if line.startswith("#"):
        continue
    m = re.fullmatch(r"(\d+\.\d{6}) (.*)", line)
    if not m:
        sys.exit("FAIL: a trace line without its time: %r" % line)
    times.append(float(m.group(1)))
    b = re.fullmatch(r"([<>])((?: [0-9A-F]{2})+)", m.group(2))
    if b and b.group(1) == ">":
        tool_sent += bytes.fromhex(b.group(2))
    elif b:
        tool_got[len(tool_sent)] += bytes.fromhex(b.group(2))
    elif m.group(2) == "purge":
        purged_at.add(len(tool_sent))
if times != sorted(times):
    sys.exit("FAIL: the trace's times go back")
sim_sent, sim_answered = bytearray(), defaultdict(bytearray)
for line in open(sys.argv[2]).read().splitlines():
    m = re.fullmatch(r"morvane-sim: ([<>]) ([0-9A-F ]+)", line)
    if m and m.group(1) == ">":
        sim_sent += bytes.fromhex(m.group(2))
    elif m:
        sim_answered[len(sim_sent)] += bytes.fromhex(m.group(2))
if not tool_sent or tool_sent != sim_sent:
    sys.exit("FAIL: bytes to the display differ:\n  tool %s\n  sim  %s" % (tool_sent.hex(" "), sim_sent.hex(" ")))
discarded = 0
for k in sorted(set(tool_got) | set(sim_answered)):
    got, sent = tool_got.get(k, b""), sim_answered.get(k, b"")
    if got == sent:
        continue
    if sent.startswith(got) and k in purged_at:
        discarded += len(sent) - len(got)
        continue
    sys.exit("FAIL: after byte %d to the display: tool read %s, simulator sent %s" % (k, got.hex(" "), sent.hex(" ")))
print("ok: %d bytes to the display and %d from it the same in both traces; %d purged unread"
      % (len(tool_sent), sum(len(v) for v in tool_got.values()), discarded))
PY
