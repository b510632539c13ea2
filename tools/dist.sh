#!/usr/bin/env bash
# What ships, built in the release trees and gathered in dist/:
#   ServiceBytes.dll, morvane-tool.exe (out/release-win32) and the Linux
#   morvane-tool (out/release-native, no sanitizers), each with its debug
#   information in <file>.debug, the tool's manual page and bash completion,
#   one archive per platform (a .zip for Windows, a .tar.gz for Linux),
#   VERSION and SHA256SUMS.
# The same commit gives the same bytes, wherever it is checked out: the PE
# time stamps are the commit's time, and no path of this machine is recorded.
#
#   tools/dist.sh            builds and fills dist/
#   tools/dist.sh --verify   the same, then builds the commit once more from
#                            a clone at another path and compares the sums
#   tools/dist.sh --configure  only sets up out/release-win32 (./run build)
#   tools/dist.sh --pack-linux TREE FOLDER  only packs the Linux archive of
#                            a release tree's tool into FOLDER (its test)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
JOBS=${JOBS:-$(nproc)}
[ "$JOBS" -gt 8 ] && JOBS=8

EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || echo 0)
export SOURCE_DATE_EPOCH=$EPOCH
VERSION=$(sed -n 's/^#define KV_VERSION_TEXT "\(.*\)"$/\1/p' src/config/ProductSettings.h)

configure_release() { # dir, extra args...
  local dir=$1; shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_SOURCE_DATE_EPOCH="$EPOCH" "$@" >/dev/null
  elif ! grep -qx "KV_SOURCE_DATE_EPOCH:STRING=$EPOCH" "$dir/CMakeCache.txt"; then
    cmake "$dir" -DKV_SOURCE_DATE_EPOCH="$EPOCH" >/dev/null
  fi
}

configure_win32() {
  # The suites that load the library run in this tree too, with the
  # simulator of the native debug tree.
  configure_release out/release-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-i686.cmake" \
    -DKV_NATIVE_BUILD_DIR="$ROOT/out/native"
}

# The Linux archive: the tool as ./run install lays it out, in one folder.
#   pack_linux TREE FOLDER
pack_linux() {
  local tree=$1 folder=$2 name="morvane-tool-$VERSION-linux-$(uname -m)" stage
  stage=$(mktemp -d "${TMPDIR:-/tmp}/kv-pack.XXXXXX")
  mkdir -p "$stage/$name/bin" "$stage/$name/share/man/man1" "$stage/$name/share/bash-completion/completions"
  cp "$tree/tools/morvane-tool/morvane-tool" "$stage/$name/bin/"
  cp "$tree/tools/morvane-tool/morvane-tool.1" "$stage/$name/share/man/man1/"
  cp "$tree/tools/morvane-tool/morvane-tool.bash" "$stage/$name/share/bash-completion/completions/morvane-tool"
  chmod -R u=rwX,go=rX "$stage/$name"
  tar -C "$stage" --sort=name --mtime="@$EPOCH" --owner=0 --group=0 --numeric-owner -cf - "$name" |
    gzip -9n >"$folder/$name.tar.gz"
  rm -rf "$stage"
  echo "$name.tar.gz"
}

# The Windows archive: the library and the tool, with the version.
#   pack_windows FOLDER (the files are taken from it)
pack_windows() {
  local folder=$1 name="morvane-servicebytes-$VERSION-windows-x86" stage f
  stage=$(mktemp -d "${TMPDIR:-/tmp}/kv-pack.XXXXXX")
  mkdir "$stage/$name"
  for f in ServiceBytes.dll morvane-tool.exe VERSION; do
    cp "$folder/$f" "$stage/$name/"
    touch -d "@$EPOCH" "$stage/$name/$f"
  done
  touch -d "@$EPOCH" "$stage/$name"
  # zip records local times and the files' owners: UTC, and no extra fields.
  (cd "$stage" && TZ=UTC zip -q -X -r -9 "$name.zip" "$name")
  mv "$stage/$name.zip" "$folder/"
  rm -rf "$stage"
  echo "$name.zip"
}

case "${1:-}" in
  --pack-linux)
    [ $# -eq 3 ] || { echo "usage: tools/dist.sh --pack-linux TREE FOLDER" >&2; exit 2; }
    pack_linux "$2" "$3" >/dev/null
    exit 0
    ;;
  --configure)
    configure_win32
    exit 0
    ;;
  --verify | "")
    ;;
  *)
    echo "usage: tools/dist.sh [--verify | --configure]" >&2
    exit 2
    ;;
esac

configure_win32
configure_release out/release-native -DKV_SANITIZE=OFF -DBUILD_TESTING=OFF
cmake --build out/release-win32 -j "$JOBS" --target ServiceBytes morvane-tool
cmake --build out/release-native -j "$JOBS" --target morvane-tool morvane-tool-docs

rm -rf dist
mkdir dist
for f in out/release-win32/ServiceBytes.dll out/release-win32/morvane-tool.exe \
         out/release-native/tools/morvane-tool/morvane-tool; do
  cp "$f" "$f.debug" dist/
done
cp out/release-native/tools/morvane-tool/morvane-tool.1 out/release-native/tools/morvane-tool/morvane-tool.bash dist/
echo "$VERSION" >dist/VERSION
pack_linux out/release-native dist >/dev/null
pack_windows dist >/dev/null
(cd dist && sha256sum -- $(ls | grep -v '^SHA256SUMS$') >SHA256SUMS)
if [ -n "$(git -C "$ROOT" status --porcelain --untracked-files=no 2>/dev/null)" ]; then
  echo "dist: the tree has changes that are not committed; these files are not the commit's" >&2
fi
# The sizes README.md gives come from here (after the look at the tree: this
# changes README.md).
python3 tools/readme-figures.py sizes dist
echo "dist: version $VERSION, commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo '?'), time stamp $EPOCH"
ls -l dist | tail -n +2
cat dist/SHA256SUMS

if [ "${1:-}" = --verify ]; then
  # The commit, not the working tree: another checkout of it at another path.
  other=$(mktemp -d /tmp/kv-dist-verify.XXXXXX)
  trap 'rm -rf "$other"' EXIT
  git clone -q --no-hardlinks "$ROOT" "$other/checkout"
  git -C "$other/checkout" checkout -q --detach "$(git -C "$ROOT" rev-parse HEAD)"
  echo "dist: building the commit again in $other/checkout"
  JOBS=$JOBS "$other/checkout/tools/dist.sh" >"$other/log" 2>&1 || { tail -n 40 "$other/log" >&2; exit 1; }
  if cmp -s dist/SHA256SUMS "$other/checkout/dist/SHA256SUMS"; then
    echo "dist: the second build at another path gives the same bytes"
  else
    echo "dist: the second build differs:" >&2
    diff dist/SHA256SUMS "$other/checkout/dist/SHA256SUMS" >&2 || true
    exit 1
  fi
fi
