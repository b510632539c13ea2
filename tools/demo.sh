#!/usr/bin/env bash
# ./run demo [LANGID]: a Pellin 40 whose maintenance reminder is due, served
# by morvane-sim on a pty COM port; the reference host loads ServiceBytes.dll
# under Wine as the resident driver does and calls processServiceBytes. The
# reminder comes up on $DISPLAY when there is one (choose and press OK);
# without a display it comes up under Xvfb, a picture of it goes to
# out/demo/, and OK is pressed for you ("Next month"). At the end the record
# that the simulated display then holds is printed.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
WIN=$ROOT/out/win32
SIM=$ROOT/out/native/sim/morvane-sim
LANGUAGE=${1:-0x0409}
COM=${KV_DEMO_COM:-77}
for f in "$WIN/ServiceBytes.dll" "$WIN/refhost.exe" "$WIN/kvscreens.exe" "$SIM"; do
  [ -e "$f" ] || { echo "demo: $f is missing; run ./run build" >&2; exit 1; }
done

# Without a usable display, the whole demo runs again under Xvfb.
if [ -z "${KV_DEMO_INNER:-}" ]; then
  export KV_DEMO_INNER=1
  if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    export KV_DEMO_HEADLESS=0
    exec "$0" "$@"
  fi
  export KV_DEMO_HEADLESS=1
  exec "$ROOT/cmake/wine-xvfb-run.sh" --screen 1024x768x24 -- "$0" "$@"
fi

export WINEPREFIX=$WIN/wine-demo WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
demo_prefix_setup() {
  # Wine's own fonts (Debian package fonts-wine) give the dialogs the look
  # and metrics of Windows: MS Sans Serif, and Marlett for the caption buttons.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # No window manager runs on a bare X server: Wine draws the captions.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
}
[ -f "$WINEPREFIX/.kv-ready" ] || echo "demo: setting up a Wine prefix in $WINEPREFIX (once)"
# shellcheck source=../cmake/wine-prefix.sh
. "$ROOT/cmake/wine-prefix.sh"
kv_prepare_prefix demo_prefix_setup
# The session's own processes start with no output (they would hold the
# pipe below open) and end before the X server goes.
trap 'kv_end_session || true' EXIT
kv_start_session 30
# Under Xvfb no window manager answers; Wine then manages its windows itself
# (otherwise it waits for the manager each time a window goes).
managed=Y
[ "$KV_DEMO_HEADLESS" = 1 ] && managed=N
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d $managed /f >/dev/null 2>&1 || true

# Delivered 03/2005 by dealer 12, age notice from 03/2030, last maintenance
# 06/2010 every two years, maintenance reminder from 06/2012: due.
RECORD=010C00030507031E0000060A02060C0000000000
echo "demo: a Pellin 40 (type 0x74, serial PL40-1100123) on COM$COM, service information:"
echo "      $RECORD"

picker=
if [ "$KV_DEMO_HEADLESS" = 1 ]; then
  mkdir -p "$ROOT/out/demo"
  marker=$(mktemp -u /tmp/kvdemo.XXXXXX)
  (
    wine "$WIN/kvscreens.exe" --press-ok "Z:$marker" &
    pid=$!
    for _ in $(seq 600); do [ -s "$marker" ] && break; sleep 0.1; done
    if [ -s "$marker" ]; then
      read -r x y w h < <(tr -d "\r" < "$marker")
      x=$(( x > 8 ? x - 8 : 0 )) y=$(( y > 8 ? y - 8 : 0 ))
      import -window root -crop "$((w + 16))x$((h + 16))+$x+$y" +repage "$ROOT/out/demo/reminder.png"
      echo "demo: the reminder as it came up: out/demo/reminder.png; pressing OK (Next month)"
      rm -f "$marker"
    fi
    wait "$pid" || true
  ) &
  picker=$!
else
  echo "demo: the reminder comes up on $DISPLAY: choose under \"Remind again\" and press OK"
fi

held=$(mktemp /tmp/kvdemo-held.XXXXXX)
"$SIM" --type 0x74 --version 2 --set serial.number=PL40-1100123 --set serviceinfo.record=$RECORD \
  --show serviceinfo.record --com "$COM" -- \
  wine "$WIN/refhost.exe" --language "$LANGUAGE" --dealers "Z:$ROOT/tools/refhost/dealers.csv" "COM$COM" \
  | tee "$held"
[ -n "$picker" ] && wait "$picker" || true

after=$(sed -n 's/^serviceinfo.record=//p' "$held" | tail -n 1 | tr -d ' ')
rm -f "$held"
[ -n "$after" ] || { echo "demo: the simulator did not report its record" >&2; exit 1; }
byte() { echo $((16#${after:$(( $1 * 2 )):2})); }
year() { local b; b=$(byte "$1"); [ "$b" -ge 90 ] && echo $((1900 + b)) || echo $((2000 + b)); }
echo
echo "== the record the simulated display now holds"
echo "$after"
printf 'delivered %02d/%s, dealer %d, last maintenance %02d/%s every %d years\n' \
  "$(byte 3)" "$(year 4)" $(( $(byte 1) + 256 * $(byte 2) )) "$(byte 10)" "$(year 11)" "$(byte 12)"
printf 'maintenance reminder from %02d/%s (it was 06/2012), age notice from %02d/%s\n' \
  "$(byte 13)" "$(year 14)" "$(byte 6)" "$(year 7)"
