#!/usr/bin/env bash
# The tool's words for what fails, one row each: its own refusals and the
# failures of the library it meets, every row on a simulated display of its
# own. Each row checks the exit code and the reason in words (for the
# backward search: the option, not the service), and that standard error
# carries no internal name of the library nor one of its raw sentences
# unless -v asks for them.
#   failure-words.sh SIM TOOL [RUNNER ARGS...]
set -uo pipefail
sim=$1
shift
tool=("$@")
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-words.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
link=$scratch/tty out=$scratch/out err=$scratch/err
failures=0

table=$scratch/table.bin
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 5 + 1) & 0xFF for i in range(256)))" >"$table"
head -c 255 "$table" >"$scratch/short.bin"
python3 -c "import sys; sys.stdout.buffer.write(bytes(range(256)) * 39 + bytes(16))" >"$scratch/ten.brl"
python3 - "$scratch/hundred.hex" <<'PY'
import sys
def rec(t, addr, payload):
    r = bytes([len(payload), addr >> 8, addr & 0xFF, t]) + payload
    return ":" + r.hex().upper() + "%02X" % ((-sum(r)) & 0xFF) + "\r\n"
text = rec(4, 0, b"\x00\x00") + "".join(rec(0, at, bytes(range(at, at + 20))) for at in range(0, 100, 20))
open(sys.argv[1], "w", newline="").write(text + rec(1, 0, b""))
PY

# What stays out of standard error without -v: the library's tags and the
# sentences it says them with, and the argument parser's own English.
raw='::|No Byte arrived|File not found on device|invalid folder specified|Wrong command byte received|'
raw+="Service isn't supported|The following argument|required TEXT missing"

# row NAME "SIM ARGS" CODE REGEX TOOL ARGS... (PORT stands for the display's port)
row() {
  local name=$1 simargs=$2 code=$3 regex=$4 rc a
  shift 4
  local args=()
  for a in "$@"; do args+=("${a//PORT/$link}"); done
  # shellcheck disable=SC2086
  "$sim" $simargs --link "$link" -- "${tool[@]}" "${args[@]}" >"$out" 2>"$err" </dev/null
  rc=$?
  sed -i 's/\r$//; /^morvane-sim: /d' "$out" "$err"
  regex=${regex//PORT/$link}
  if [ "$rc" -ne "$code" ]; then
    echo "FAIL: $name: exit $rc, expected $code" >&2; sed 's/^/  err: /' "$err" >&2
    failures=$((failures + 1)); return
  fi
  if ! grep -Eq -- "$regex" "$err"; then
    echo "FAIL: $name: no line matching '$regex' in:" >&2; sed 's/^/  err: /' "$err" >&2
    failures=$((failures + 1)); return
  fi
  case " ${args[*]} " in
    *" -v "*) ;;
    *) if grep -Eq -- "$raw" "$err"; then
         echo "FAIL: $name: the library's or the parser's own words without -v:" >&2; sed 's/^/  err: /' "$err" >&2
         failures=$((failures + 1)); return
       fi ;;
  esac
  echo "ok: $name: $(head -n 1 "$err")"
}

pellin="--type 0x74 --version 2"
pellin2000="--type 0x74 --version none"
falora="--type 0x54 --version 300"

# The tool's own refusals.
row "backward search the firmware lacks" "$pellin2000" 2 \
  "tables put --backward: the Pellin 40 on PORT has no backward search in braille tables .*load the table without --backward; nothing was sent" \
  -p PORT tables put 3 "$table" --backward
if grep -q "does not offer this service" "$err"; then
  echo "FAIL: the backward refusal names the service, not the option" >&2; failures=$((failures + 1))
fi
row "a maintenance not confirmed" "$pellin" 2 "not confirmed; nothing was changed" -p PORT service reset
row "a reminder not confirmed" "$pellin" 2 "not confirmed; nothing was changed" -p PORT service set-next 04/2031
row "a reminder month passed" "$pellin" 2 "\"01/2000\" has passed: .*nothing was changed" -p PORT --yes service set-next 01/2000
row "a reminder that is no month" "$pellin" 2 "\"2031-04\" is not a month MM/YYYY" -p PORT --yes service set-next 2031-04
row "a slot out of range" "$pellin" 2 "a braille table slot is 1 to 9" -p PORT tables activate 12
row "a table of the wrong size" "$pellin" 2 "is not a braille table: a table has exactly 256 bytes" -p PORT tables put 3 "$scratch/short.bin"
row "a serial number the display keeps" "$pellin" 1 "the Pellin 40 on PORT does not take a new serial number; nothing was changed" -p PORT --yes serial set PL40-2600001
row "folders on a display without" "$pellin" 1 "the Pellin 40 on PORT keeps no folders" -p PORT files mkdir -p /books
row "a time that is none" "$pellin" 2 "is not a valid date and time" -p PORT clock set "2030-02-30 25:00:00"
row "no monitor mode" "--type 0x44 --version 2" 1 "the Mirlo on PORT has no monitor mode" -p PORT monitor --seconds 1
row "an unknown command" "$pellin" 2 "unknown command 'infp'; did you mean 'info'\?" -p PORT infp
row "a missing argument" "$pellin" 2 "'serial set' needs TEXT \(the serial number\)" -p PORT serial set

# The library's failures, in the tool's words.
row "a service the display lacks" "$pellin" 1 "battery failed: the Pellin 40 on PORT does not offer this service; morvane-tool info lists" -p PORT battery
row "... and with -v the library's words" "$pellin" 1 "the library's words: .*Strategy:+requestBatteryInfo -- Service isn't supported" -p PORT battery -v
row "no display answered" "--fault silence" 3 "info failed: no display answered the identification on PORT; check that the display is switched on" -p PORT info
row "no such file on the display" "$pellin" 1 "files rm failed: there is no such file on the Pellin 40 on PORT; files ls lists" -p PORT --yes files rm none.brl
row "no such folder on the display" "$falora" 1 "files ls failed: there is no such folder on the Falora on PORT; .*files mkdir -p FOLDER makes one" -p PORT files ls /nothere
row "a folder already there" "$falora" 1 "files mkdir failed: a file or folder of that name already exists on the Falora on PORT" -p PORT --yes files mkdir /
row "the line drops during a put" "$pellin --fault disconnect:3000" 1 \
  "files put failed: the line to the Pellin 40 on PORT dropped or the display stopped answering during the transfer of ten.brl, after [0-9]+ of 10000 bytes had been sent" \
  -p PORT --yes files put "$scratch/ten.brl"
grep -q "the display holds no complete ten.brl" "$err" || { echo "FAIL: the dropped put does not say what the display holds" >&2; failures=$((failures + 1)); }
# Cut after three packets of 78 bytes were acknowledged: the count is what
# crossed, not the last progress report (about every 4,000 bytes).
row "the line drops early in a put" "$pellin --fault disconnect:400" 1 \
  "files put failed: the line to the Pellin 40 on PORT dropped or the display stopped answering during the transfer of ten.brl, after 234 of 10000 bytes had been sent" \
  -p PORT --yes files put "$scratch/ten.brl"
# Silence in the boot loader, before the upload reported its size: the same
# words as silence elsewhere, and no count it does not know.
row "the display stops answering in its boot loader" "$pellin --fault silence,from=8" 1 \
  "firmware load failed: the line to the Pellin 40 on PORT dropped or the display stopped answering during the transfer of hundred.hex$" \
  -p PORT --yes firmware load "$scratch/hundred.hex"
row "the display stops answering a listing" "$pellin --fault silence,from=4" 1 \
  "files ls failed: the line to the Pellin 40 on PORT dropped or the display stopped answering: nothing came" \
  -p PORT files ls

[ "$failures" -eq 0 ] || { echo "$failures row(s) failed" >&2; exit 1; }
echo "all rows passed"
