#!/usr/bin/env bash
# One scenario of morvane-tool against the display morvane-sim serves.
#   tool-session.sh SCENARIO PORT TOOL [RUNNER ARGS...]
# TOOL (and the runner in front of it) is the native binary or, under Wine,
# wine-run.sh with morvane-tool.exe. Every step checks the exit code and
# what the tool printed.
set -uo pipefail
scenario=$1 port=$2
shift 2
tool=("$@")
failures=0
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

# step EXPECTED_RC ARGS...: runs the tool, keeps its output in $out / $err.
step() {
  local expected=$1 rc
  shift
  "${tool[@]}" "$@" >"$out" 2>"$err" </dev/null
  rc=$?
  # Wine writes CR LF.
  sed -i 's/\r$//' "$out" "$err"
  if [ "$rc" -ne "$expected" ]; then
    echo "FAIL: morvane-tool $* exited $rc, expected $expected" >&2
    sed 's/^/  out: /' "$out" >&2; sed 's/^/  err: /' "$err" >&2
    failures=$((failures + 1))
    return 1
  fi
  echo "ok: morvane-tool $* (exit $rc)"
}

# expect FILE PATTERN: the last step's output holds the extended regex.
expect() {
  if ! grep -Eq -- "$2" "$1"; then
    echo "FAIL: no line matching '$2' in:" >&2
    sed 's/^/  /' "$1" >&2
    failures=$((failures + 1))
  fi
}

# json EXPRESSION: a Python expression over the document d is true.
json() {
  if ! python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if ($1) else 1)" "$out"; then
    echo "FAIL: JSON check '$1' on:" >&2
    sed 's/^/  /' "$out" >&2
    failures=$((failures + 1))
  fi
}

this_month=$(date +%m/%Y)
this_year=$(date +%Y)

case $scenario in
pellin)
  step 0 -p "$port" detect && expect "$out" "Pellin 40 \(type 0x74, 40 cells, protocol 2, serial PL40-1100123\)"
  step 0 -p "$port" --json detect && json 'd["displays"][0]["model"] == "Pellin 40" and d["displays"][0]["protocolVersion"] == 2'
  step 0 -p "$port" --json info && json 'd["serialNumber"] == "PL40-1100123" and d["deviceType"] == 116 and d["cells"] == 40 and d["deliveryYear"] == 2011 and d["service"]["lastMaintenance"] == "06/2010" and d["service"]["nextMaintenance"] == "06/2012"'
  step 0 -p "$port" info && expect "$out" "^serial number: +PL40-1100123$"
  step 0 -p "$port" --json tables ls && json 'd["tables"] is None and d["used"] == [0, 0]'
  step 0 -p "$port" service reset && expect "$out" "^last maintenance: +$this_month$"
  # What was written is what the display gives back.
  step 0 -p "$port" --json service show && json "d['lastMaintenance'] == '$this_month' and d['reminder'] is None and d['delivery'] == '03/2005'"
  step 0 -p "$port" service set-next 04/2031 && expect "$out" "^reminder: +04/2031$"
  step 2 -p "$port" service set-next 13/2031 && expect "$err" "not a month"
  # Without --yes and without an answer nothing is written.
  step 2 -p "$port" serial set PL40-2600001 && expect "$err" "not confirmed"
  step 0 -p "$port" --json info && json 'd["serialNumber"] == "PL40-1100123"'
  step 1 -p "$port" battery && expect "$err" "battery failed: .*Service isn't supported"
  ;;
maintenance)
  step 0 -p "$port" clock set --now
  step 0 -p "$port" --json clock get && json "d['year'] == $this_year and 1 <= d['month'] <= 12"
  step 0 -p "$port" clock set "2030-02-03 04:05:06"
  step 0 -p "$port" clock get && expect "$out" "^clock: 2030-02-03 04:05:06$"
  step 2 -p "$port" clock set "2030-02-30 25:00:00" && expect "$err" "not a valid date"
  step 0 -p "$port" --json battery && json 'd == {"word1": 4000, "word2": 3200, "byte1": 100, "byte2": 1, "byte3": 0}'
  step 0 -p "$port" bluetooth-pin get && expect "$out" "^pin: 0000$"
  step 0 -p "$port" tables ls && expect "$out" "^slot 2: +Deutsch 8$"
  step 0 -p "$port" tables activate 2
  step 0 -p "$port" --yes bluetooth-pin set 4711
  step 0 -p "$port" --json bluetooth-pin get && json 'd["pin"] == "4711"'
  ;;
silent)
  step 3 -p "$port" info && expect "$err" "$port.*no display answered"
  step 3 -p "$port" detect && expect "$err" "no display answered on $port"
  ;;
firmware)
  # A small Intel HEX image: an address record, 32 data records, the end.
  hex=$(mktemp --suffix=.hex)
  python3 - "$hex" <<'PY'
import sys
def rec(t, addr, payload):
    r = bytes([len(payload), addr >> 8, addr & 0xFF, t]) + payload
    return ":" + r.hex().upper() + "%02X" % ((-sum(r)) & 0xFF) + "\r\n"
text = rec(4, 0, b"\x00\x00")
for off in range(0, 512, 16):
    text += rec(0, off, bytes((off + i * 7 + 3) & 0xFF for i in range(16)))
text += rec(1, 0, b"")
open(sys.argv[1], "w", newline="").write(text)
PY
  fw=$hex
  # Under Wine the file is reached through drive Z:.
  case "${tool[*]}" in *.exe*) fw="Z:$hex" ;; esac
  step 2 -p "$port" firmware load "$fw" && expect "$err" "not confirmed"
  step 0 -p "$port" --yes firmware load "$fw" && expect "$err" "firmware: uploading" && expect "$err" "firmware: leaving boot mode" && expect "$err" "^firmware loaded$"
  # Progress on a pipe comes as plain lines.
  expect "$err" "^$(basename "$hex"): 10% \([0-9]+ of [0-9]+ bytes\)$"
  step 0 -p "$port" --json info && json 'd["model"] == "Pellin 40"'
  rm -f "$hex"
  ;;
usage)
  step 2 --no-such-option info
  step 2 -p "$port" tables activate 12 && expect "$err" "slot is 1 to 9"
  step 2 -p "$port"
  step 0 --help && expect "$out" "Subcommands:"
  ;;
*)
  echo "tool-session.sh: unknown scenario $scenario" >&2
  exit 2
  ;;
esac

[ "$failures" -eq 0 ] || { echo "$failures step(s) failed" >&2; exit 1; }
echo "all steps passed"
