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
# Everything of one session in a folder of its own, under a name no general
# clean-up of temporary files takes for its own.
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-session-$scenario.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out err=$scratch/err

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

# host_path FILE: the name the tool is given for a local file (drive Z: under Wine).
host_path() {
  case "${tool[*]}" in *.exe*) echo "Z:$1" ;; *) echo "$1" ;; esac
}

# absent FILE...: none of the files exists.
absent() {
  local f
  for f in "$@"; do
    if [ -e "$f" ]; then
      echo "FAIL: $f is left behind" >&2
      failures=$((failures + 1))
    fi
  done
}

# The partial file of a fetch into FILE (.FILE.morvane-XXXXXXXX.part beside
# it), if there is one.
part_of() {
  local found
  found=$(find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").morvane-*.part" | head -1)
  echo "$found"
}
no_part() {
  local f
  for f in "$@"; do
    [ -z "$(part_of "$f")" ] || { echo "FAIL: the partial file of $f is left behind" >&2; failures=$((failures + 1)); }
  done
}

# A file of 1 MiB whose bytes differ from block to block.
make_megabyte() {
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 31 + (i >> 9) * 7) & 0xFF for i in range(1 << 20)))" >"$1"
}

# monitor_ends_in SECONDS: monitor --seconds SECONDS ends within a second of
# that, by the tool's own clock: the times its wire trace gives the port of
# the monitor run (the last opened) from its opening to its closing.
monitor_ends_in() {
  local seconds=$1 trace=$scratch/monitor-$1.trace
  step 0 -p "$port" monitor --seconds "$seconds" --trace "$(host_path "$trace")" || return
  sed -i 's/\r$//' "$trace"
  if ! awk -v s="$seconds" '$2 == "open" { opened = $1 } $2 == "close" { shut = $1 }
      END { d = shut - opened; printf "monitor --seconds %s: the port was open for %.3f s\n", s, d;
            exit !(opened > 0 && d >= s - 0.2 && d <= s + 1) }' "$trace"; then
    echo "FAIL: monitor --seconds $seconds did not end within a second of that:" >&2
    grep -E ' (open|close)$' "$trace" >&2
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
  step 0 -p "$port" info --trace "$(host_path "$scratch/wire.trace")"
  expect "$scratch/wire.trace" "^# morvane-tool .* wire trace" && expect "$scratch/wire.trace" "^[0-9]+\.[0-9]{6} > FF$"
  expect "$scratch/wire.trace" "^[0-9]+\.[0-9]{6} < FE( 74)?$"
  step 0 -p "$port" --json tables ls && json 'd["tables"] is None and d["used"] == [0, 0]'
  # The changes of the record ask first; unanswered, nothing is written.
  step 2 -p "$port" service reset && expect "$err" "Record a maintenance done in $this_month on the Pellin 40 on $port \(last maintenance now 06/2010\)\? The next maintenance is then due" && expect "$err" "not confirmed"
  step 2 -p "$port" service set-next 04/2031 && expect "$err" "not confirmed"
  step 0 -p "$port" --json service show && json "d['lastMaintenance'] == '06/2010' and d['reminder'] == '06/2011'"
  # A month that has passed, or one the record cannot hold, is refused before the display is asked.
  step 2 -p "$port" --yes service set-next 01/2000 && expect "$err" "\"01/2000\" has passed" && expect "$err" "nothing was changed"
  step 2 -p "$port" --yes service set-next 01/2090 && expect "$err" "between 01/1990 and 12/2089"
  step 0 -p "$port" --yes service reset && expect "$out" "^last maintenance: +$this_month$"
  # What was written is what the display gives back.
  step 0 -p "$port" --json service show && json "d['lastMaintenance'] == '$this_month' and d['reminder'] is None and d['delivery'] == '03/2005'"
  step 0 -p "$port" --yes service set-next 04/2031 && expect "$out" "^maintenance reminder: +04/2031$"
  expect "$err" "^maintenance reminder set to 04/2031 on $port"
  # info and service show name the dates alike.
  step 0 -p "$port" info && expect "$out" "^delivery: +03/2005$" && expect "$out" "^maintenance reminder: +04/2031$"
  expect "$out" "^delivery year \(serial number\): +2011$" && expect "$out" "^next maintenance: +[0-9]{2}/[0-9]{4} \(by the interval of 2 years\)$"
  expect "$out" "^services: +monitor mode \(1\); put files \(4\); files \(5-8, 15\);.* service information \(21\)$"
  # Progress of this family reaches 100 % once; an empty file is one line.
  python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 39 + bytes(16))" >"$scratch/ten.brl"
  step 0 -p "$port" --yes files put "$(host_path "$scratch/ten.brl")" && expect "$err" "^ten.brl: 100% \(10000 of 10000 bytes\)$"
  [ "$(grep -c "100%" "$err")" -eq 1 ] || { echo "FAIL: 100 % not exactly once:" >&2; cat "$err" >&2; failures=$((failures + 1)); }
  step 2 -p "$port" files put "$(host_path "$scratch/ten.brl")" "$(printf 'n%.0s' $(seq 65))" && expect "$err" "names on the Pellin 40 have at most 64 characters; .* has 65"
  # -q: nothing on standard error but errors and questions.
  step 0 -q -p "$port" --yes files put "$(host_path "$scratch/ten.brl")" && [ ! -s "$err" ] || { echo "FAIL: -q printed:" >&2; cat "$err" >&2; failures=$((failures + 1)); }
  step 2 -q -p "$port" service set-next 13/2031 && expect "$err" "not a month"
  # A file of six bytes goes in one block: one line of progress.
  printf 'abcdef' >"$scratch/six.brl"
  step 0 -p "$port" --yes files put "$(host_path "$scratch/six.brl")"
  [ "$(grep '^six.brl:' "$err")" = "six.brl: 100% (6 of 6 bytes)" ] || { echo "FAIL: a 6-byte file printed:" >&2; cat "$err" >&2; failures=$((failures + 1)); }
  : >"$scratch/empty.brl"
  step 0 -p "$port" --yes files put "$(host_path "$scratch/empty.brl")"
  [ "$(grep '^empty.brl:' "$err")" = "empty.brl: 100% (0 of 0 bytes)" ] || { echo "FAIL: an empty file printed:" >&2; cat "$err" >&2; failures=$((failures + 1)); }
  step 2 -p "$port" service set-next 13/2031 && expect "$err" "not a month"
  # A display that cannot take the change says so before anything is asked.
  step 1 -p "$port" serial set PL40-2600001 && expect "$err" "Pellin 40 on $port does not take a new serial number"
  step 0 -p "$port" --json info && json 'd["serialNumber"] == "PL40-1100123"'
  # The options of every command also after it.
  step 0 info --json -p "$port" && json 'd["model"] == "Pellin 40"'
  step 1 battery -p "$port" && expect "$err" "battery failed: the Pellin 40 on $port does not offer this service"
  if grep -q '::' "$err"; then echo "FAIL: an internal name in: $(cat "$err")" >&2; failures=$((failures + 1)); fi
  step 1 -p "$port" battery --verbose && expect "$err" "library's words: .*Service isn't supported"
  step 1 -p "$port" files mkdir -p /books && expect "$err" "Pellin 40 on $port keeps no folders"
  step 1 -p "$port" files ls /books && expect "$err" "keeps no folders"
  ;;
maintenance)
  step 0 -p "$port" --yes clock set --now
  step 0 -p "$port" --json clock get && json "d['year'] == $this_year and 1 <= d['month'] <= 12"
  step 0 -p "$port" --yes clock set "2030-02-03 04:05:06"
  step 0 -p "$port" clock get && expect "$out" "^clock: 2030-02-03 04:05:06$"
  step 2 -p "$port" clock set "2030-02-30 25:00:00" && expect "$err" "not a valid date"
  step 0 -p "$port" --json battery && json 'd == {"word1": 4000, "word2": 3200, "byte1": 100, "byte2": 1, "byte3": 0}'
  # The display takes its time for the battery: the tool says it waits.
  step 0 -p "$port" battery && expect "$out" "^word 1 \(answer bytes 1-2\): +4000$" && expect "$err" "waiting for the display"
  step 0 -p "$port" bluetooth-pin get && expect "$out" "^pin: 0000$"
  step 0 -p "$port" tables ls && expect "$out" "^slot 2: +Deutsch 8$"
  step 0 -p "$port" --yes tables activate 2
  table=$scratch/table.bin
  python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 5 + 1) & 0xFF for i in range(256)))" >"$table"
  step 0 -p "$port" --yes tables put 3 "$(host_path "$table")" --name "Test 3" && expect "$err" "loaded into slot 3"
  step 0 -p "$port" --json tables ls && json '{"slot": 3, "name": "Test 3"} in d["tables"] and {"slot": 2, "name": "Deutsch 8"} in d["tables"]'
  head -c 255 "$table" >"$table.short"
  step 2 -p "$port" tables put 4 "$(host_path "$table.short")" && expect "$err" "exactly 256 bytes"
  step 2 -p "$port" tables put 10 "$(host_path "$table")" && expect "$err" "slot is 1 to 9"
  rm -f "$table" "$table.short"
  # Without --yes and without an answer nothing is written.
  step 2 -p "$port" serial set A0-2600001 && expect "$err" "not confirmed"
  step 0 -p "$port" --yes bluetooth-pin set 4711
  step 0 -p "$port" --json bluetooth-pin get && json 'd["pin"] == "4711"'
  ;;
silent)
  step 3 -p "$port" info && expect "$err" "no display answered the identification on $port; check that the display is switched on"
  step 3 -p "$port" detect && expect "$err" "no display answered on $port"
  ;;
firmware)
  # A small Intel HEX image: an address record, 32 data records, the end.
  hex=$scratch/image.hex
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
  # ... and end at 100 %, once.
  [ "$(grep -cE "^$(basename "$hex"): 100% \(([0-9]+) of \1 bytes\)$" "$err")" -eq 1 ] || { echo "FAIL: the upload's progress does not end at 100 % once:" >&2; cat "$err" >&2; failures=$((failures + 1)); }
  step 0 -p "$port" --json info && json 'd["model"] == "Pellin 40"'
  rm -f "$hex"
  ;;
files)
  # The newest family: folders, dated files, 512-byte blocks.
  work=$scratch/files && mkdir "$work"
  make_megabyte "$work/book.brl"
  step 0 -p "$port" files ls && expect "$out" "^no files$"
  step 0 -p "$port" --yes files mkdir -p /books/novels
  step 0 -p "$port" --yes files mkdir -p books/novels/old
  step 1 -p "$port" --yes files mkdir /books && expect "$err" "files mkdir failed: .*already exists"
  step 0 -p "$port" --yes files put "$(host_path "$work/book.brl")" /books/novels/book.brl
  expect "$err" "^/books/novels/book.brl: 10% \([0-9]+ of 1048576 bytes\)$"
  expect "$err" "^/books/novels/book.brl: 100% \(1048576 of 1048576 bytes\)$"
  step 0 -p "$port" files ls books/novels && expect "$out" "^d +0 .* /books/novels/old$" && expect "$out" "^- +1048576 +[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  /books/novels/book.brl$"
  step 0 -p "$port" --json files ls /books && json 'd["files"] == [{"name": "/books/novels", "folder": "/books", "size": 0, "type": 2, "folderEntry": True, "modified": None}]'
  step 0 -p "$port" files get /books/novels/book.brl "$(host_path "$work/back.brl")"
  if ! cmp -s "$work/book.brl" "$work/back.brl"; then
    echo "FAIL: the file fetched back differs from the one put" >&2
    failures=$((failures + 1))
  fi
  no_part "$work/back.brl"
  step 1 -p "$port" files get /books/missing.brl "$(host_path "$work/missing.brl")" && expect "$err" "not in the display's file list"
  absent "$work/missing.brl"; no_part "$work/missing.brl"
  step 0 -p "$port" --json files df && json 'd["free"] == d["first"] - 1048576'
  step 0 -p "$port" --yes files mv /books/novels/book.brl /books/book.brl
  step 0 -p "$port" files ls /books && expect "$out" " /books/book.brl$"
  step 0 -p "$port" --yes files rm /books/book.brl
  step 0 -p "$port" --json files ls /books && json '[f["name"] for f in d["files"]] == ["/books/novels"]'
  # Local names outside ASCII (and outside the ANSI code page under Wine).
  head -c 3000 "$work/book.brl" >"$work/Bücher €.brl"
  step 0 -p "$port" --yes files put "$(host_path "$work/Bücher €.brl")" /short.brl
  step 0 -p "$port" files get /short.brl "$(host_path "$work/Zurück €.brl")"
  cmp -s "$work/Bücher €.brl" "$work/Zurück €.brl" || { echo "FAIL: the file with a non-ASCII name came back different" >&2; failures=$((failures + 1)); }
  no_part "$work/Zurück €.brl"
  step 2 -p "$port" files put "$(host_path "$work/none.brl")" && expect "$err" "no such file"
  # This family shows its cell image, after its position: dots 1, 8 and 1-2
  # in the first three cells, the rest of the 80 blank.
  step 0 -p "$port" monitor --seconds 2 && expect "$out" "^0: ⠁⢀⠃⠀{77}$"
  monitor_ends_in 1
  monitor_ends_in 5
  rm -rf "$work"
  ;;
interrupt)
  # The display hands its files out in small blocks, so that a fetch lasts
  # long enough to be interrupted.
  work=$scratch/files && mkdir "$work"
  make_megabyte "$work/book.brl"
  step 0 -p "$port" --yes files put "$(host_path "$work/book.brl")" /book.brl
  "${tool[@]}" -p "$port" files get /book.brl "$(host_path "$work/back.brl")" >"$out" 2>"$err" </dev/null &
  pid=$!
  for _ in $(seq 600); do
    part=$(part_of "$work/back.brl")
    [ -n "$part" ] && [ -s "$part" ] && break
    sleep 0.1
  done
  [ -n "$part" ] && [ -s "$part" ] || { echo "FAIL: no partial file appeared during the fetch" >&2; failures=$((failures + 1)); }
  # Under Wine the signal goes to the wine process of the program, which
  # passes it on as Ctrl+C.
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  sed -i 's/\r$//' "$out" "$err"
  if [ "$rc" -ne 130 ]; then
    echo "FAIL: an interrupted fetch exited $rc, expected 130" >&2
    sed 's/^/  err: /' "$err" >&2
    failures=$((failures + 1))
  fi
  expect "$err" "files get cancelled"
  absent "$work/back.brl"; no_part "$work/back.brl"
  # The display is ready for the next command.
  step 0 -p "$port" files ls && expect "$out" " /book.brl$"
  rm -rf "$work"
  ;;
monitor)
  # The display streams "HELLO" at cell 5 and "WORLD" at cell 10.
  step 0 -p "$port" monitor --seconds 3
  if [ "$(head -n 2 "$out")" != "$(printf '5: HELLO\n10: WORLD')" ] || grep -Evq '^(5: HELLO|10: WORLD)$' "$out"; then
    echo "FAIL: monitor printed other lines than the two pieces shown:" >&2
    sed 's/^/  /' "$out" >&2
    failures=$((failures + 1))
  fi
  # Without --seconds it runs until Ctrl+C; a JSON object a line.
  "${tool[@]}" -p "$port" --json monitor >"$out" 2>"$err" </dev/null &
  pid=$!
  for _ in $(seq 300); do
    grep -q WORLD "$out" && break
    sleep 0.1
  done
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  sed -i 's/\r$//' "$out" "$err"
  [ "$rc" -eq 130 ] || { echo "FAIL: monitor ended by Ctrl+C exited $rc, expected 130" >&2; failures=$((failures + 1)); }
  python3 - "$out" <<'PY' || failures=$((failures + 1))
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1]) if l.strip()]
if lines[:2] != [{"position": 5, "text": "HELLO"}, {"position": 10, "text": "WORLD"}]:
    sys.exit("FAIL: monitor --json printed %r" % lines)
PY
  monitor_ends_in 1
  monitor_ends_in 5
  step 0 -p "$port" --json info && json 'd["model"] == "Pellin 40"'
  ;;
quenby)
  step 0 -p "$port" info && expect "$out" "^model: +Quenby$" && expect "$out" "^cells: +8$"
  expect "$out" "^service information: +not kept by this display$"
  head -c 3000 /dev/zero >"$scratch/hello.txt"
  step 2 -p "$port" files put "$(host_path "$scratch/hello.txt")" && expect "$err" "names on the Quenby have at most 8 characters; \"hello.txt\" has 9"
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
