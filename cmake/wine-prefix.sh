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
