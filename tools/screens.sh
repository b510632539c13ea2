#!/usr/bin/env bash
# Pictures of the reminder dialogs in every language of the resource set:
# out/screens/<dialog>-<language>.png, dialog 105 (maintenance reminder), 107
# (age notice; 107-1 for a display one year old) and the no-information
# notice. Runs under its own Xvfb unless KV_SCREENS_DISPLAY names a display to
# use. Needs ./run build first.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/out/screens
WIN=$ROOT/out/win32
[ -f "$WIN/kvscreens.exe" ] && [ -f "$WIN/ServiceBytes.dll" ] || { echo "screens: run ./run build first" >&2; exit 1; }

if [ -z "${KV_SCREENS_INNER:-}" ]; then
  mkdir -p "$OUT"
  export KV_SCREENS_INNER=1
  if [ -n "${KV_SCREENS_DISPLAY:-}" ]; then
    DISPLAY=$KV_SCREENS_DISPLAY exec "$0" "$@"
  fi
  exec "$ROOT/cmake/wine-xvfb-run.sh" --screen 1024x768x24 -- "$0" "$@"
fi

export WINEPREFIX=$WIN/wine-screens WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win32
screens_prefix_setup() {
  # Wine's own fonts (Debian package fonts-wine) give the dialogs the look
  # and metrics of Windows: MS Sans Serif, and Marlett for the caption buttons.
  if [ -d /usr/share/wine/fonts ]; then
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  fi
  # No window manager runs on a bare X server: Wine draws the captions.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
}
# shellcheck source=../cmake/wine-prefix.sh
. "$ROOT/cmake/wine-prefix.sh"
kv_prepare_prefix screens_prefix_setup
# Every session is ended before the X server goes.
trap 'kv_end_session || true' EXIT

# Each language is shown under a system locale of that language, as its
# users run Windows: the dialog font follows the system's code page. The
# locales are built into the build tree, the system's own stay as they are.
export LOCPATH=$ROOT/out/screens-locales
mkdir -p "$LOCPATH"
languages=(0407:de:de_DE 0409:en:en_US 040C:fr:fr_FR 040E:hu:hu_HU 0410:it:it_IT 0413:nl:nl_NL 0414:nb:nb_NO
  0415:pl:pl_PL 041D:sv:sv_SE 041F:tr:tr_TR 0424:sl:sl_SI)
marker=$(mktemp -u /tmp/kvscreens.XXXXXX)
for entry in "${languages[@]}"; do
  IFS=: read -r lang code locale <<<"$entry"
  if [ ! -d "$LOCPATH/$locale.UTF-8" ]; then
    localedef -i "$locale" -c -f UTF-8 "$LOCPATH/$locale.UTF-8" >/dev/null 2>&1 || echo "screens: no locale $locale" >&2
  fi
  # A session of its own for each locale, started with no output.
  export LC_ALL=$locale.UTF-8
  kv_end_session || true
  kv_start_session 30
  for kind in 105 107 107-1 notice; do
    rm -f "$marker"
    wine "$WIN/kvscreens.exe" "Z:$WIN/ServiceBytes.dll" "$lang" "$kind" "Z:$marker" &
    pid=$!
    for _ in $(seq 300); do [ -s "$marker" ] && break; sleep 0.1; done
    if [ ! -s "$marker" ]; then
      echo "screens: no window for $kind in $code" >&2
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
      continue
    fi
    read -r x y w h < <(tr -d "\r" < "$marker")
    # A margin around the window, inside the screen.
    x=$(( x > 8 ? x - 8 : 0 )) y=$(( y > 8 ? y - 8 : 0 ))
    import -window root -crop "$((w + 16))x$((h + 16))+$x+$y" +repage "$OUT/$kind-$code.png"
    rm -f "$marker"
    wait "$pid" || true
    echo "screens: $OUT/$kind-$code.png"
  done
done
