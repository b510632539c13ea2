#!/usr/bin/env bash
# What morvane-tool checks before it touches a display, against displays of
# morvane-sim started here, one for each row:
#   safety-checks.sh SET SIM --link PATH -- TOOL [RUNNER ARGS...]
#   safety-checks.sh SET SIM --com N --wineprefix PREFIX -- TOOL [RUNNER ARGS...]
# SET is "all" (every row) or "wine" (one row of each kind, for the slower
# runs under Wine). Every row checks the exit code, what the tool said and,
# from the simulator's trace, what reached the display: a refused command
# sends nothing beyond the identification (the one port session that builds
# the device), a refused file not even that.
set -uo pipefail
rows=$1 sim=$2
shift 2
simport=()
while [ "$1" != "--" ]; do
  simport+=("$1")
  shift
done
shift
tool=("$@")
case " ${simport[*]} " in
*" --com "*) port=COM${simport[1]} wine=1 ;;
*) port=${simport[1]} wine=0 ;;
esac
failures=0
simextra=()  # simulator arguments of the next rows that may hold blanks or line feeds
scratch=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-safety.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
out=$scratch/out err=$scratch/err trace=$scratch/trace

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The name the tool is given for a local file (drive Z: under Wine).
host_path() {
  if [ "$wine" = 1 ]; then echo "Z:$1"; else echo "$1"; fi
}

# split FILE: the simulator's trace into $trace, the rest into $err.
split() {
  sed -i 's/\r$//' "$1"
  grep '^morvane-sim: ' "$1" | sed 's/^morvane-sim: //' >"$trace"
  grep -v '^morvane-sim: ' "$1" >"$err"
}

# row NAME EXPECTED_RC "SIM ARGS" TOOL ARGS...: one tool run on a fresh display.
row() {
  local name=$1 expected=$2 rc
  local -a simargs
  read -r -a simargs <<<"$3"
  shift 3
  "$sim" "${simargs[@]}" "${simextra[@]}" --trace "${simport[@]}" -- "${tool[@]}" -p "$port" "$@" >"$out" 2>"$scratch/both" </dev/null
  rc=$?
  sed -i 's/\r$//' "$out"
  split "$scratch/both"
  if [ "$rc" -ne "$expected" ]; then
    fail "$name: morvane-tool $* exited $rc, expected $expected"
    sed 's/^/  err: /' "$err" >&2
    return 1
  fi
  echo "ok: $name (exit $rc)"
}

# expect FILE PATTERN: the file holds a line matching the extended regex.
expect() {
  grep -Eq -- "$2" "$1" || { fail "no line matching '$2' in:"; sed 's/^/  /' "$1" >&2; }
}
refuse() {
  if grep -Eq -- "$2" "$1"; then fail "a line matches '$2' in:"; sed 's/^/  /' "$1" >&2; fi
}

# sessions N: the display saw at most N port sessions (0: not a byte).
sessions() {
  local opened
  opened=$(grep -c '^open$' "$trace")
  if [ "$opened" -gt "$1" ]; then
    fail "the display saw $opened port sessions, expected at most $1 (only the identification):"
    sed 's/^/  trace: /' "$trace" >&2
  fi
  if [ "$1" = 0 ] && grep -q '^> ' "$trace"; then
    fail "bytes reached the display:"
    sed 's/^/  trace: /' "$trace" >&2
  fi
}

# sent_none BYTE WHAT: no write of that single command byte reached the display.
sent_none() {
  if grep -q "^> $1\$" "$trace"; then
    fail "the display was sent $2 (command $1):"
    sed 's/^/  trace: /' "$trace" >&2
  fi
}

# hex TEXT: the bytes of TEXT as the simulator's --show prints them.
hex() { python3 -c 'import sys; print(" ".join("%02X" % b for b in sys.argv[1].encode("latin-1")))' "$1"; }

python3 - "$scratch" "$wine" <<'PY'
import sys
d = sys.argv[1]
def rec(t, addr, payload):
    r = bytes([len(payload), addr >> 8, addr & 0xFF, t]) + payload
    return ":" + r.hex().upper() + "%02X" % ((-sum(r)) & 0xFF) + "\r\n"
body = rec(4, 0, b"\x00\x00")
for off in range(0, 512, 16):
    body += rec(0, off, bytes((off + i * 7 + 3) & 0xFF for i in range(16)))
end = rec(1, 0, b"")
lines = body.split("\r\n")
lines[3] = lines[3][:-1] + ("1" if lines[3][-1] == "0" else "0")
files = {
    "good.hex": body + end,
    "lf.hex": (body + end).replace("\r\n", "\n"),
    "text.hex": "Release notes for the new firmware\r\n",
    "empty.hex": "",
    "badsum.hex": "\r\n".join(lines) + end,
    "long.hex": rec(0, 0, bytes(43)) + end,
    "noend.hex": body,
    # Records the boot loaders do not take: types 05 and 02, an address
    # beyond their flash, an address written twice, no data at all.
    "start05.hex": body + rec(5, 0, b"\x00\x00\x01\x00") + end,
    "seg02.hex": rec(2, 0, b"\x10\x00") + body + end,
    "far.hex": rec(4, 0, b"\x08\x00") + body.split("\r\n", 1)[1] + end,
    "overlap.hex": body + rec(0, 0x10, bytes(16)) + end,
    "nodata.hex": rec(4, 0, b"\x00\x00") + end,
    "notes.txt": "Release notes\r\n\r\nThe clock keeps time.\r\n",
}
for name, text in files.items():
    open(f"{d}/{name}", "w", newline="").write(text)
open(f"{d}/vnc2.rom", "wb").write(bytes(range(256)) * 16)
open(f"{d}/big.rom", "wb").write(bytes(range(256)) * 1200)
open(f"{d}/hello.txt", "w").write("hello, display\n")
open(f"{d}/table.bin", "wb").write(bytes(range(256)))
open(f"{d}/big.bin", "wb").write(bytes((i * 13) & 0xFF for i in range(300000 if sys.argv[2] == "0" else 30000)))
PY
f() { host_path "$scratch/$1"; }

# broken CASE: an upload broken off (the line cut, or Ctrl+C), then info and
# detect report the boot loader, and a second upload brings the display back.
broken_upload() {
  local case=$1 rc pid
  if [ "$case" = cut ]; then
    "${tool[@]}" -p "$port" --yes firmware load "$(f good.hex)" >"$out" 2>"$err" </dev/null
    rc=$?
    sed -i 's/\r$//' "$err"
    [ "$rc" = 1 ] || fail "cut upload exited $rc, expected 1"
  else
    "${tool[@]}" -p "$port" --yes firmware load "$(f good.hex)" >"$out" 2>"$err" </dev/null &
    pid=$!
    for _ in $(seq 600); do
      grep -q "firmware: uploading" "$err" && break
      sleep 0.1
    done
    sleep 0.5
    kill -INT "$pid"
    wait "$pid"
    rc=$?
    sed -i 's/\r$//' "$err"
    [ "$rc" = 130 ] || fail "upload stopped by Ctrl+C exited $rc, expected 130"
  fi
  expect "$err" "the display is in its boot loader.*run \"morvane-tool -p $port --yes firmware load .*good.hex\""
  if [ "$case" = cut ]; then
    # Partly written, the firmware cannot be started: restart says so.
    "${tool[@]}" -p "$port" --yes firmware restart >"$out" 2>"$err" </dev/null
    rc=$?
    sed -i 's/\r$//' "$err"
    [ "$rc" = 1 ] || fail "firmware restart of a partly written display exited $rc, expected 1"
    expect "$err" "stays in its boot loader: its firmware is not complete; load it with \"morvane-tool -p $port --yes firmware load FILE\""
  fi
  "${tool[@]}" -p "$port" info >"$out" 2>"$err" </dev/null || fail "info in the boot loader exited $?"
  sed -i 's/\r$//' "$out"
  expect "$out" "^state: +boot loader"
  expect "$out" "^recover with: +morvane-tool -p $port --yes firmware load FILE"
  if [ "$case" = cut ]; then
    "${tool[@]}" -p "$port" --json detect >"$out" 2>"$err" </dev/null || fail "detect in the boot loader exited $?"
    python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['displays'][0]['state'] == 'bootLoader' and 'firmware load' in d['displays'][0]['recovery'] else 1)" "$out" ||
      fail "detect does not report the boot loader: $(cat "$out")"
  fi
  "${tool[@]}" -p "$port" --yes firmware load "$(f good.hex)" >"$out" 2>"$err" </dev/null || fail "the recovering upload exited $?"
  sed -i 's/\r$//' "$err"
  expect "$err" "^firmware loaded$"
  "${tool[@]}" -p "$port" --json info >"$out" 2>"$err" </dev/null || fail "info after the recovery exited $?"
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['state'] == 'firmware' and d['model'] == 'Pellin 40' and d['protocolVersion'] == 2 else 1)" "$out" ||
    fail "the display is not back in its firmware: $(cat "$out")"
  echo "ok: broken upload ($case), boot loader reported, recovered"
}
# Ctrl+C while the flash banks are probed (the display answers slowly):
# nothing is erased yet, the firmware is intact, and "firmware restart"
# brings the display back to it without a new upload.
probing_interrupted() {
  local rc pid
  "${tool[@]}" -p "$port" --yes firmware load "$(f good.hex)" >"$out" 2>"$err" </dev/null &
  pid=$!
  for _ in $(seq 600); do
    grep -q "firmware: probing flash banks" "$err" && break
    sleep 0.05
  done
  kill -INT "$pid"
  wait "$pid"
  rc=$?
  sed -i 's/\r$//' "$err"
  [ "$rc" = 130 ] || fail "upload stopped while probing exited $rc, expected 130"
  expect "$err" "in its boot loader and its firmware is intact \(nothing was erased\); run \"morvane-tool -p $port --yes firmware restart\""
  refuse "$err" "incomplete|--yes firmware load"
  # info cannot tell an intact firmware from an erased one: it names both ways back.
  "${tool[@]}" -p "$port" info >"$out" 2>"$err" </dev/null || fail "info after the stopped probe exited $?"
  sed -i 's/\r$//' "$out"
  expect "$out" "^if intact: +morvane-tool -p $port --yes firmware restart"
  expect "$out" "^recover with: +morvane-tool -p $port --yes firmware load FILE \(if incomplete"
  "${tool[@]}" -p "$port" --yes firmware restart >"$out" 2>"$err" </dev/null || fail "firmware restart exited $?"
  sed -i 's/\r$//' "$err"
  expect "$err" "^firmware restart: the Pellin 40 on $port runs its firmware again$"
  "${tool[@]}" -p "$port" --json info >"$out" 2>"$err" </dev/null || fail "info after the restart exited $?"
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['state'] == 'firmware' and d['serialNumber'] else 1)" "$out" ||
    fail "the display is not back in its firmware: $(cat "$out")"
  "${tool[@]}" -p "$port" firmware restart >"$out" 2>"$err" </dev/null || fail "firmware restart in the firmware exited $?"
  sed -i 's/\r$//' "$err"
  expect "$err" "runs its firmware; nothing was sent"
  echo "ok: Ctrl+C while probing flash banks, firmware intact, restarted"
}

# files put on the newest family: the listing shows what the tool said.
files_rows() {
  local rc
  t() { "${tool[@]}" -p "$port" "$@" >"$out" 2>"$err" </dev/null; local rc=$?; sed -i 's/\r$//' "$out" "$err"; return $rc; }
  listing() { t files ls "$@" >/dev/null; cp "$out" "$scratch/listing"; }
  t --yes files mkdir /books || fail "mkdir /books"
  t files put "$(f hello.txt)" /nofolder/x.txt; rc=$?
  [ "$rc" = 1 ] || fail "put into a missing folder exited $rc, expected 1"
  expect "$err" "there is no folder \"/nofolder\" on the display.*nothing was written"
  listing /; refuse "$scratch/listing" "x.txt|nofolder"
  t --json files df; python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['free'] == d['first'] else 1)" "$out" ||
    fail "the refused put took disk space: $(cat "$out")"
  t --yes files put "$(f hello.txt)" /books/ || fail "put into /books/"
  expect "$err" "^files put: /books/hello.txt$"
  listing /books; expect "$scratch/listing" " /books/hello.txt$"
  listing /; refuse "$scratch/listing" "^- .* /books$"
  t --yes files put "$(f hello.txt)" /books/hello.txt || fail "put over an existing file"
  expect "$err" "^files put: /books/hello.txt \(replaced the file of that name\)$"
  listing /books; [ "$(grep -c 'hello.txt' "$scratch/listing")" = 1 ] || fail "not one hello.txt in /books: $(cat "$scratch/listing")"
  t files put "$(f hello.txt)" "/Bücher-ĞŞ-日本.txt"; rc=$?
  [ "$rc" = 2 ] || fail "an unrepresentable name exited $rc, expected 2"
  expect "$err" "cannot hold the name \"/Bücher-ĞŞ-日本.txt\": no Ğ Ş 日 本 in its character set"
  listing /; refuse "$scratch/listing" "Bücher|\?"
  t files mv /books/hello.txt "/books/Ğ.txt"; rc=$?
  [ "$rc" = 2 ] || fail "mv to an unrepresentable name exited $rc, expected 2"
  listing /books; expect "$scratch/listing" " /books/hello.txt$"; refuse "$scratch/listing" "\?"
  # A cancel sent by the display is its failure, not the user's Ctrl+C.
  t files get /books/hello.txt "$(f back.txt)"; rc=$?
  [ "$rc" = 1 ] || fail "a transfer the display cancelled exited $rc, expected 1"
  expect "$err" "the display cancelled it"
  [ -e "$scratch/back.txt" ] && fail "the cancelled fetch left back.txt"
  echo "ok: files put and mv rows"
}

# files mv on the newest family: the listing shows what the tool said, and
# names the display shows come escaped in text and exact in JSON.
mv_rows() {
  local rc
  t() { "${tool[@]}" -p "$port" "$@" >"$out" 2>"$err" </dev/null; local rc=$?; sed -i 's/\r$//' "$out" "$err"; return $rc; }
  listing() { t files ls "$@" >/dev/null; cp "$out" "$scratch/listing"; }
  t --yes files put "$(f hello.txt)" /a.txt || fail "put /a.txt"
  t --json files df; cp "$out" "$scratch/df-before"
  t files mv /a.txt /nofolder/a.txt; rc=$?
  [ "$rc" = 1 ] || fail "mv into a missing folder exited $rc, expected 1"
  expect "$err" "there is no folder \"/nofolder\" on the display.*nothing was renamed"
  t files mv /a.txt /books/; rc=$?
  [ "$rc" = 1 ] || fail "mv into a missing folder by a trailing / exited $rc, expected 1"
  listing /; expect "$scratch/listing" "^- .* /a.txt$"; refuse "$scratch/listing" "nofolder|/books"
  t --json files df; cmp -s "$out" "$scratch/df-before" || fail "df changed after the refused moves: $(cat "$out")"
  t --yes files mkdir /books || fail "mkdir /books"
  t --yes files mv /a.txt /books/ || fail "mv /a.txt /books/ exited $?"
  expect "$err" "^files mv: /a.txt -> /books/a.txt$"
  listing /books; expect "$scratch/listing" "^- +15 .* /books/a.txt$"
  listing /; refuse "$scratch/listing" "a.txt"
  # A folder named as the new name takes the file under its own name.
  t --yes files put "$(f hello.txt)" /b.txt || fail "put /b.txt"
  t --yes files mv /b.txt /books || fail "mv /b.txt /books exited $?"
  expect "$err" "^files mv: /b.txt -> /books/b.txt$"
  listing /books; expect "$scratch/listing" " /books/b.txt$"
  # Control characters in a name the display lists: escaped, one line each.
  local odd=$'/bell\a\e[2J\nfake.txt'
  t --yes files put "$(f hello.txt)" "$odd" || fail "put of a name with control characters"
  listing /
  [ "$(wc -l <"$scratch/listing")" = 2 ] || fail "files ls / does not print one line a file (the folder and the file): $(cat -v "$scratch/listing")"
  expect "$scratch/listing" '^- +15 .* /bell\\x07\\x1B\[2J\\x0Afake.txt$'
  if grep -q $'\e' "$scratch/listing"; then fail "files ls printed a raw ESC"; fi
  t --json files ls /
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if sys.argv[2] in [f['name'] for f in d['files']] else 1)" \
    "$out" "$odd" || fail "--json files ls does not carry the exact name: $(cat "$out")"
  echo "ok: files mv rows, names escaped"
}

# serial set: the number is read back and what the display gives is reported.
serial_rows() {
  local rc n39
  n39=$(printf 'S%.0s' $(seq 39))
  "${tool[@]}" -p "$port" --yes serial set "$n39" >"$out" 2>"$err" </dev/null || fail "serial set of 39 characters exited $?"
  sed -i 's/\r$//' "$err"
  expect "$err" "^serial number written: \"$n39\" \(was \"DXNB00-14007\"\), read back from the display$"
  "${tool[@]}" -p "$port" --json info >"$out" 2>"$err" </dev/null || fail "info after serial set exited $?"
  python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['serialNumber'] == sys.argv[2] else 1)" \
    "$out" "$n39" || fail "info does not read back the number written: $(cat "$out")"
  echo "ok: serial set of 39 characters, read back"
}

# files get on the newest family: an existing local file is replaced only
# with --force, and no partial file is left or takes another file's name.
get_rows() {
  local rc
  t() { "${tool[@]}" -p "$port" "$@" >"$out" 2>"$err" </dev/null; local rc=$?; sed -i 's/\r$//' "$out" "$err"; return $rc; }
  t --yes files put "$(f hello.txt)" /book.txt || fail "put /book.txt"
  mkdir -p "$scratch/mine"
  printf 'the user\047s own book\n' >"$scratch/mine/book.txt"
  printf 'the user\047s own part file\n' >"$scratch/mine/book.txt.part"
  cp "$scratch/mine/book.txt" "$scratch/book.before"
  # Into the folder, where a book.txt is: kept as well.
  t files get /book.txt "$(f mine)"; rc=$?
  [ "$rc" = 2 ] || fail "get into a folder with a file of that name exited $rc, expected 2"
  cmp -s "$scratch/mine/book.txt" "$scratch/book.before" || fail "get without --force changed the local file"
  t files get --force /book.txt "$(f mine/book.txt)" || fail "get --force exited $?"
  cmp -s "$scratch/mine/book.txt" "$scratch/hello.txt" || fail "get --force did not replace the local file with the display's"
  [ "$(cat "$scratch/mine/book.txt.part")" = "the user's own part file" ] || fail "the user's book.txt.part was touched"
  [ "$(find "$scratch/mine" -type f | wc -l)" = 2 ] || fail "files beside the fetched one: $(ls -a "$scratch/mine")"
  mkdir -p "$scratch/fresh"
  t files get /book.txt "$(f fresh)" || fail "get into an empty folder exited $?"
  cmp -s "$scratch/fresh/book.txt" "$scratch/hello.txt" || fail "get into a folder did not write book.txt there"
  [ "$(find "$scratch/fresh" -type f | wc -l)" = 1 ] || fail "files beside the fetched one: $(ls -a "$scratch/fresh")"
  echo "ok: files get rows"
}

# A display whose file list gives 10 bytes for every file, and sends more.
lie_rows() {
  local rc
  t() { "${tool[@]}" -p "$port" "$@" >"$out" 2>"$err" </dev/null; local rc=$?; sed -i 's/\r$//' "$out" "$err"; return $rc; }
  t --yes files put "$(f big.bin)" /big.bin || fail "put /big.bin"
  mkdir -p "$scratch/lie"
  t files get /big.bin "$(f lie/big.bin)"; rc=$?
  [ "$rc" = 1 ] || fail "a get of more than the listed size exited $rc, expected 1"
  expect "$err" "the display sent more than the 10 bytes its file list gives for \"/big.bin\"; the fetch was stopped and nothing was kept"
  refuse "$err" "100%"
  [ -z "$(ls -A "$scratch/lie")" ] || fail "the get of more than the listed size left files: $(ls -a "$scratch/lie")"
  echo "ok: a display that sends more than it lists"
}

# The parts that run on one display of their own, started below.
case "${SAFETY_PART:-}" in
cut | interrupt) broken_upload "$SAFETY_PART"; exit $((failures > 0)) ;;
probing) probing_interrupted; exit $((failures > 0)) ;;
files) files_rows; exit $((failures > 0)) ;;
mv) mv_rows; exit $((failures > 0)) ;;
get) get_rows; exit $((failures > 0)) ;;
lie) lie_rows; exit $((failures > 0)) ;;
serial) serial_rows; exit $((failures > 0)) ;;
esac

older="--type 0x74 --version 2"
newest="--type 0x54 --version 300"

# Refused files: nothing at all reaches the display.
declare -A problem=([text.hex]="line 1: does not start with" [empty.hex]="the file is empty"
  [badsum.hex]="line 4: checksum 0x.. is wrong" [long.hex]="line 1: record of 97 characters, at most 95"
  [noend.hex]="line 33: no end record"
  [start05.hex]="line 34: record type 0x05 \(start linear address\) is not taken by the (display's boot loader|braille controller)"
  [seg02.hex]="line 1: record type 0x02 \(extended segment address\) is not taken"
  [far.hex]="line 1: extended address 0x08000000 lies outside the 0x0000 to 0x(00FFFFFF|FFFF)"
  [overlap.hex]="line 34: address 0x0010 is written again \(line 3 writes it too\)"
  [nodata.hex]="no data record: the file holds no firmware")
if [ "$rows" = all ]; then
  refused=(text.hex empty.hex badsum.hex long.hex noend.hex start05.hex seg02.hex far.hex overlap.hex nodata.hex)
else
  refused=(badsum.hex start05.hex)
fi
for file in "${refused[@]}"; do
  row "firmware load $file" 2 "$older" --yes firmware load "$(f "$file")" &&
    expect "$err" "$file[,:] ${problem[$file]}.*nothing was sent" && sessions 0
  if [ "$rows" = all ]; then
    row "firmware braille $file" 2 "$newest" --yes firmware braille "$(f "$file")" &&
      expect "$err" "$file[,:] ${problem[$file]}" && sessions 0
  fi
done
if [ "$rows" = all ]; then
  row "firmware usb empty" 2 "$newest" --yes firmware usb "$(f empty.hex)" && expect "$err" "the file is empty" &&
    sessions 0
  row "firmware usb, release notes" 2 "$newest" --yes firmware usb "$(f notes.txt)" &&
    expect "$err" "notes.txt: a text file, not the USB controller's image.*nothing was sent" && sessions 0
  row "firmware usb, an image too big for the controller" 2 "$newest" --yes firmware usb "$(f big.rom)" &&
    expect "$err" "big.rom: the file has 307200 bytes, the USB controller holds at most 262144" && sessions 0
fi
# The braille controller's HEX file given to the USB controller.
row "firmware usb, a HEX file" 2 "$newest" --yes firmware usb "$(f good.hex)" &&
  expect "$err" "good.hex: an Intel HEX file, not the USB controller's image.*\"firmware braille\".*nothing was sent" &&
  sessions 0

# Commands that do not fit the display's family name the one that does.
row "firmware braille on an older display" 2 "$older" --yes firmware braille "$(f good.hex)" &&
  expect "$err" "Pellin 40 \(type 0x74\) has no separate controllers.*\"firmware load FILE\"" && sessions 1
if [ "$rows" = all ]; then
  row "firmware usb on an older display" 2 "$older" --yes firmware usb "$(f vnc2.rom)" &&
    expect "$err" "\"firmware load FILE\"" && sessions 1
  row "firmware load on the newest family over a serial line" 2 "$newest" --yes firmware load "$(f good.hex)" &&
    expect "$err" "only over USB.*\"firmware braille\" and \"firmware usb\" work on this port" && sessions 1
  row "firmware load on a display without firmware upload" 2 "--type 0x44 --version 0" --yes firmware load \
    "$(f good.hex)" && expect "$err" "takes no firmware from the computer" && sessions 1
fi

# Line feeds alone are accepted and the upload succeeds.
row "firmware load, LF line ends" 0 "$older" --yes firmware load "$(f lf.hex)" && expect "$err" "^firmware loaded$" &&
  expect "$trace" "^> 46 4C 41 53 48"  # FLASHUmschaltung: back in the new firmware
if [ "$rows" = all ]; then
  row "firmware braille, LF line ends" 0 "$newest" --yes firmware braille "$(f lf.hex)" &&
    expect "$err" "^firmware loaded$"
  row "firmware usb" 0 "$newest" --yes firmware usb "$(f vnc2.rom)" && expect "$err" "^firmware loaded$" &&
    expect "$err" "^vnc2.rom: 100% \(4096 of 4096 bytes\)$"
fi

self=$(readlink -f "$0")
for case in cut interrupt; do
  settings="--set eprom.plugback=1"
  [ "$case" = cut ] && settings="$settings --fault disconnect:1000"
  # shellcheck disable=SC2086
  SAFETY_PART=$case "$sim" $older $settings "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" ||
    fail "broken upload ($case)"
  [ "$rows" = all ] || break
done

SAFETY_PART=probing "$sim" $older --set eprom.lines.ms=1500 "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- \
  "${tool[@]}" || fail "Ctrl+C while probing flash banks"

# A record the display refuses: the advice is not to send that file again.
row "firmware load, a record the display refuses" 1 "$older --set eprom.reject.record=5 --set eprom.reject.times=4" \
  --yes firmware load "$(f good.hex)" &&
  expect "$err" "the display refused a record of .*good.hex: do not send this file again.*firmware file made for the Pellin 40.*\"morvane-tool -p $port --yes firmware load FILE\"" &&
  refuse "$err" "run \"morvane-tool -p $port --yes firmware load .*good.hex\"|run the command again"

if [ "$rows" = all ]; then
  row "firmware braille, a file the controller refuses" 1 "$newest --set iap.secondary.code=4" --yes firmware braille \
    "$(f good.hex)" &&
    expect "$err" "the display refused .*good.hex for its braille controller: do not send this file again" &&
    refuse "$err" "run \"morvane-tool -p $port --yes firmware braille .*good.hex\""
fi

# The identification settles it: the 2000 generation (version 0) gets the
# identification, the version handshake and its serial number request, and
# no byte of the boot-loader probe.
row "info, 2000 generation" 0 "--type 0x74 --version 0" info && expect "$out" "^serial number: +PL40-1100123$" &&
  { [ "$(grep '^> ' "$trace" | sed 's/^> //' | tr '\n' ' ')" = "FF 0C 06 16 AE 49 4E 46 4F 20 4E FF " ] ||
    fail "info on the 2000 generation sent more than identification and serial request: $(grep '^> ' "$trace" | tr '\n' '|')"; }
# Displays left in their boot loader: found by info and detect with the
# command that brings them back. The probe runs once, after the serial
# number request found nothing.
started=$(date +%s%N)
row "info, older display in its boot loader" 0 "$older --set eprom.bootloader=1" info &&
  expect "$out" "^state: +boot loader \(an upload broke off" &&
  expect "$out" "^if intact: +morvane-tool -p $port --yes firmware restart" &&
  expect "$out" "^recover with: +morvane-tool -p $port --yes firmware load FILE" &&
  { [ "$(grep -c '^> 49 4E 46 4F 20$' "$trace")" = 1 ] ||
    fail "the boot-loader probe was not sent once: $(grep '^> ' "$trace" | tr '\n' '|')"; }
echo "   (recognised after $((($(date +%s%N) - started) / 1000000)) ms on this machine)"
started=$(date +%s%N)
row "info, newest family in its boot loader (IAP mode)" 0 "$newest --set iap.bootloader=1" info &&
  expect "$out" "^state: +boot loader, IAP mode" && expect "$out" "^recover with: +morvane-tool -p HIDPORT --yes firmware load FILE" &&
  expect "$trace" "^> 79 54 02 4A 01 16$"
echo "   (recognised after $((($(date +%s%N) - started) / 1000000)) ms on this machine)"
if [ "$rows" = all ]; then
  row "detect, newest family in its boot loader (IAP mode)" 0 "$newest --set iap.bootloader=1" --json detect &&
    { python3 -c "import json,sys; d=json.load(open(sys.argv[1]))['displays'][0]; sys.exit(0 if d['state'] == 'bootLoader' and d['bootLoader'] == 'IAP' and 'firmware load' in d['recovery'] else 1)" "$out" ||
      fail "detect does not report the IAP boot loader: $(cat "$out")"; }
fi

SAFETY_PART=files "$sim" $newest --set fs.cancelsend=0 "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" ||
  fail "files rows"

# files mv and put on displays without folders: a "/" in a name is refused
# before anything beyond the identification is sent.
row "files put into a folder on a display without folders" 2 "$older" files put "$(f hello.txt)" sub/y.txt &&
  expect "$err" "Pellin 40 on $port keeps no folders: \"sub/y.txt\" cannot be a name there" && sessions 1
row "files mv into a folder on a display without folders" 2 "$older" files mv y.txt sub/x.txt &&
  expect "$err" "Pellin 40 on $port keeps no folders: \"sub/x.txt\"" && sessions 1
# A move into a folder the display lacks: its listing is asked, no rename sent.
row "files mv into a missing folder" 1 "$newest" files mv /a.txt /nofolder/a.txt &&
  expect "$err" "there is no folder \"/nofolder\" on the display" && sent_none 22 "a rename"
if [ "$rows" = all ]; then
  row "files mv into a missing folder by a trailing /" 1 "$newest" files mv /b.txt /books/ &&
    expect "$err" "there is no folder \"/books\" on the display" && sent_none 22 "a rename"
  row "files mv to a name outside the display's characters" 2 "$newest" files mv /a.txt "/日本.txt" &&
    expect "$err" "cannot hold the name" && sessions 0
fi
SAFETY_PART=mv "$sim" $newest "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" || fail "files mv rows"

# Commands that change the display ask first: without --yes and with no
# answer they fail, having asked the question that names the change and
# the port, and the display saw nothing beyond the identification.
while IFS='|' read -r what display question args; do
  # shellcheck disable=SC2086
  row "$what without --yes" 2 "${!display}" $args &&
    expect "$err" "$question.* on $port.*\[y/N\]" &&
    expect "$err" "not confirmed; nothing was changed \(--yes confirms in scripts\)" && sessions 1
done <<ROWS
clock set|older|Set the clock of the Pellin 40|clock set --now
tables activate|older|Make the braille table in slot 2 the active one|tables activate 2
tables put|older|Load the braille table "table" from .*table.bin" into slot 3|tables put 3 $(f table.bin)
files put|older|Copy ".*hello.txt" onto the Pellin 40|files put $(f hello.txt)
files rm|older|Delete "book.brl" from the Pellin 40|files rm book.brl
files mv|older|Rename "a.brl" to "b.brl"|files mv a.brl b.brl
files mkdir|newest|Make the folder "/books"|files mkdir /books
ROWS

# serial set: only numbers the display's read request can give back.
framed="--type 0x54 --version 3"
n40=$(printf 'L%.0s' $(seq 40))
row "serial set of 40 characters" 2 "$framed" --yes serial set "$n40" &&
  expect "$err" "a serial number has 1 to 39 characters \(the display cannot tell a longer one\)" && sessions 0
if [ "$rows" = all ]; then
  row "serial set outside one byte a character" 2 "$framed" --yes serial set "SN-日本" &&
    expect "$err" "cannot hold \"日\"" && sessions 0
  SAFETY_PART=serial "$sim" $framed "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" ||
    fail "serial rows"
fi
# A display that keeps less than it acknowledges: the read-back names all three.
row "serial set on a display that keeps 8 characters" 1 "$framed --set serial.keep=8 --show serial.number" \
  --yes serial set ABCDEFGHIJK &&
  expect "$err" "reads back the serial number \"ABCDEFGH\", not the new \"ABCDEFGHIJK\" \(the old one was \"DXNB00-14007\"\)" &&
  expect "$out" "^serial.number=$(hex ABCDEFGH)$"

# files get: the local side is settled before anything is sent. A local
# file of that name is kept byte for byte; a name from the display that is
# not safe here is refused with the reason.
mkdir -p "$scratch/keep"
printf 'the user\047s own book\n' >"$scratch/keep/book.txt"
cp "$scratch/keep/book.txt" "$scratch/keep.before"
row "files get over an existing local file" 2 "$newest" files get /book.txt "$(f keep/book.txt)" &&
  expect "$err" "\"$(f keep/book.txt)\" is there already and was kept; nothing was fetched \(--force replaces it\)" &&
  sessions 0
cmp -s "$scratch/keep/book.txt" "$scratch/keep.before" || fail "get without --force changed the local file"
[ "$(ls -A "$scratch/keep")" = book.txt ] || fail "get without --force left files: $(ls -a "$scratch/keep")"
declare -A unsafe=([$'/bell\a.txt']="it holds the control character \\\\x07")
if [ "$wine" = 1 ]; then
  unsafe+=([/C:x]='it begins with a drive \("C:"\)' [/name:stream]='a ":" names a stream of another file on Windows'
    [/CON]='"CON" is a device on Windows, not a file' [/lpt1.txt]='"LPT1" is a device on Windows, not a file'
    [/notes.]='Windows drops the dots and blanks a name ends in')
fi
for name in "${!unsafe[@]}"; do
  row "files get of \"$name\" under its own name" 2 "$newest" files get "$name" "$(f keep)" &&
    expect "$err" "cannot be the local file's name: ${unsafe[$name]}; give LOCAL" && sessions 0
done
[ "$(ls -A "$scratch/keep")" = book.txt ] || fail "refused gets left files: $(ls -a "$scratch/keep")"
SAFETY_PART=get "$sim" $newest "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" || fail "files get rows"
SAFETY_PART=lie "$sim" $newest --set fs.listsize=10 "${simport[@]}" -- "$self" "$rows" "$sim" "${simport[@]}" -- "${tool[@]}" ||
  fail "files get from a display that lies about sizes"

# Table names the display sends: control characters escaped, JSON exact.
simextra=(--set $'table.1.name=Deu\e]0;x\atsch\nslot 9: fake')
row "tables ls with control characters in a name" 0 "$framed" tables ls &&
  expect "$out" '^slot 1: +Deu\\x1B\]0;x\\x07tsch\\x0Aslot 9: fake$' &&
  { if grep -q $'\e' "$out"; then fail "tables ls printed a raw ESC"; fi; }
if [ "$rows" = all ]; then
  row "tables ls --json with control characters in a name" 0 "$framed" --json tables ls &&
    python3 -c "import json,sys; d=json.load(open(sys.argv[1])); sys.exit(0 if d['tables'][0]['name'] == sys.argv[2] else 1)" \
      "$out" $'Deu\e]0;x\atsch\nslot 9: fake' || fail "--json tables ls does not carry the exact name: $(cat "$out")"
fi
simextra=()

# Ctrl+C stops a command that waits for a silent display, with exit 130.
"$sim" --fault silence "${simport[@]}" -- bash -c '
  "$@" >/dev/null 2>"'"$err"'" </dev/null &
  pid=$!
  sleep 0.5
  kill -INT "$pid"
  wait "$pid"' _ "${tool[@]}" -p "$port" info
rc=$?
sed -i 's/\r$//' "$err"
[ "$rc" = 130 ] || fail "info on a silent display interrupted with Ctrl+C exited $rc, expected 130"
expect "$err" "info cancelled \(Ctrl\+C\)"

[ "$failures" = 0 ] && echo "all rows passed"
exit $((failures > 0))
