# Sourced by the scripts that run Windows programs under Wine. Creates the
# Wine prefix $WINEPREFIX if it is missing or was made by another Wine.
#
# A new prefix holds a copy of every DLL Wine ships (over 500 MB, once per
# prefix). The copies are replaced by links to Wine's own files, which keeps
# a prefix at a few megabytes; Wine loads its builtin DLLs from its own
# folder anyway. Automatic prefix updates are switched off so that Wine
# never writes through those links; a new Wine version gets a new prefix.
#
# kv_prepare_prefix [setup-command...]: the optional command runs once, in
# the new prefix, before it is marked ready (fonts, registry settings).
#
# A Wine session is a prefix's server and the system's own processes
# (services, device hosts, the desktop) that its first program starts; they
# inherit that program's output and outlive it.
# kv_start_session [SECONDS]: starts the session of $WINEPREFIX from a
#   program with no output, lasting SECONDS after its last program.
# kv_end_session: ends it and waits for it to go; fails, naming the prefix
#   and what is left, when any of its processes outlives that.
# kv_session_pids PREFIX: the Wine processes whose WINEPREFIX is PREFIX.

kv_wine_dll_dir() {
  local d
  for d in /usr/lib/i386-linux-gnu/wine/i386-windows /usr/lib/wine/i386-windows \
           /usr/lib32/wine/i386-windows /usr/local/lib/wine/i386-windows; do
    if [ -f "$d/kernel32.dll" ]; then echo "$d"; return 0; fi
  done
  return 1
}

kv_wine_stamp() {
  local dir
  dir=$(kv_wine_dll_dir || true)
  echo "$(wine --version 2>/dev/null) $(stat -c %Y "$dir/kernel32.dll" 2>/dev/null)"
}

kv_slim_prefix() {
  local dlls f name
  dlls=$(kv_wine_dll_dir) || return 0
  while IFS= read -r -d '' f; do
    name=${f##*/}
    if [ -f "$dlls/$name" ] && cmp -s "$f" "$dlls/$name"; then
      ln -sf "$dlls/$name" "$f"
    fi
  done < <(find "$WINEPREFIX/drive_c/windows" -type f \( -iname '*.dll' -o -iname '*.exe' \
             -o -iname '*.drv' -o -iname '*.sys' -o -iname '*.ocx' -o -iname '*.acm' -o -iname '*.cpl' \
             -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.msstyles' \) -print0)
}

# Boots a new prefix in $WINEPREFIX; run under the prefix's lock.
kv_boot_prefix() {
  [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w || true
  [ -d "$WINEPREFIX/drive_c" ] || { echo "wine: could not create $WINEPREFIX" >&2; return 1; }
  echo disable >"$WINEPREFIX/.update-timestamp"
  kv_slim_prefix
}

# Every prefix is a copy of one template beside it, booted once: a copy
# takes a moment, where booting takes seconds and, until the DLL copies are
# replaced, half a gigabyte. Nothing runs in the template itself.
kv_template_of() {
  echo "${KV_WINE_TEMPLATE:-$(dirname "$1")/wine-template}"
}

# kv_prepare_template DIR: boots the template prefix DIR if it is not ready.
kv_prepare_template() {
  local template=$1 stamp
  stamp=$(kv_wine_stamp)
  mkdir -p "$(dirname "$template")"
  [ -f "$template/.kv-ready" ] && [ "$(cat "$template/.kv-ready")" = "$stamp" ] && return 0
  (
    flock 9
    if [ ! -f "$template/.kv-ready" ] || [ "$(cat "$template/.kv-ready")" != "$stamp" ]; then
      WINEPREFIX=$template kv_boot_prefix
      echo "$stamp" >"$template/.kv-ready"
    fi
  ) 9>"$template.lock"
}

kv_prepare_prefix() {
  local stamp template
  stamp=$(kv_wine_stamp)
  [ -f "$WINEPREFIX/.kv-ready" ] && [ "$(cat "$WINEPREFIX/.kv-ready")" = "$stamp" ] && return 0
  template=$(kv_template_of "$WINEPREFIX")
  kv_prepare_template "$template"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.kv-ready" ] || [ "$(cat "$WINEPREFIX/.kv-ready")" != "$stamp" ]; then
      [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; }
      rm -rf "$WINEPREFIX" "$WINEPREFIX.new"
      cp -a "$template" "$WINEPREFIX.new"
      rm -f "$WINEPREFIX.new/.kv-ready"
      mv "$WINEPREFIX.new" "$WINEPREFIX"
      if [ $# -gt 0 ]; then "$@"; wineserver -w || true; fi
      echo "$stamp" >"$WINEPREFIX/.kv-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
}

kv_session_pids() {
  local f pid exe
  # grep itself must not carry the variable it looks for.
  for f in $(env -u WINEPREFIX grep -lzxF "WINEPREFIX=$1" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${f#/proc/}; pid=${pid%/environ}
    exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
    case ${exe##*/} in wine*) echo "$pid" ;; esac
  done
}

kv_start_session() {
  # Debian's wineserver script passes -p0 first; a later -p wins.
  wineserver -p"${1:-30}" </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}

kv_end_session() {
  local pids pid i
  [ -n "$(kv_session_pids "$WINEPREFIX")" ] || return 0
  wineserver -k </dev/null >/dev/null 2>&1 || true
  # The server ends its processes as it goes; they need a moment to notice.
  for i in $(seq 100); do
    pids=$(kv_session_pids "$WINEPREFIX")
    [ -z "$pids" ] && return 0
    [ "$i" = 50 ] && { wineserver -k9 </dev/null >/dev/null 2>&1 || true; }
    sleep 0.1
  done
  echo "wine: the session of $WINEPREFIX did not end; still running:" >&2
  for pid in $pids; do
    echo "  $pid $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)" >&2
  done
  # shellcheck disable=SC2086
  kill -9 $pids 2>/dev/null || true
  return 1
}
