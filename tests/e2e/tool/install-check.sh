#!/usr/bin/env bash
# The Linux tool as it installs and as its archive unpacks: an optimised tree without sanitizers,
# cmake --install into a fresh prefix, then the installed program, its
# manual page and its completion, and no sanitizer runtime in the binary.
#   install-check.sh SOURCE-DIR TREE
set -uo pipefail
source=$1 tree=$2
jobs=${JOBS:-2}
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kvtool-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ ! -f "$tree/CMakeCache.txt" ]; then
  cmake -S "$source" -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKV_SANITIZE=OFF -DBUILD_TESTING=OFF \
    >"$prefix.configure.log" 2>&1 || { cat "$prefix.configure.log" >&2; fail "configure"; }
  rm -f "$prefix.configure.log"
fi
cmake --build "$tree" -j "$jobs" --target morvane-tool morvane-tool-docs >/dev/null || fail "build of $tree"
cmake --install "$tree" --prefix "$prefix" --component tool --strip >/dev/null || fail "cmake --install"

version=$(grep -o '"[0-9.]*"' "$source/src/config/ProductSettings.h" | head -n 1 | tr -d '"')

# check_layout FOLDER VERSION: the tool under FOLDER/bin, its manual page and
# its completion under FOLDER/share, each as a user meets it.
check_layout() {
  local root=$1 version=$2 tool page text completion offered sub want
  tool=$root/bin/morvane-tool
  [ -x "$tool" ] || fail "no bin/morvane-tool in $root"
  [ "$("$tool" --version)" = "morvane-tool $version" ] || fail "--version says '$("$tool" --version)', not $version"
  page=$root/share/man/man1/morvane-tool.1
  [ -f "$page" ] || fail "no share/man/man1/morvane-tool.1"
  text=$(MANWIDTH=100 man -l -P cat "$page" 2>&1) || fail "man -l: $text"
  for want in "MORVANE-TOOL(1)" "files put LOCAL [NAME]" "--port" "EXIT STATUS"; do
    grep -qF -- "$want" <<<"$text" || fail "the manual page lacks '$want'"
  done
  completion=$root/share/bash-completion/completions/morvane-tool
  [ -f "$completion" ] || fail "no bash completion"
  # What bash offers after "morvane-tool fi" and "morvane-tool files ".
  offered=$(bash -c '. "$1"; COMP_WORDS=(morvane-tool fi); COMP_CWORD=1; _morvane_tool; echo "${COMPREPLY[*]}";
    COMP_WORDS=(morvane-tool files ""); COMP_CWORD=2; _morvane_tool; echo "${COMPREPLY[*]}"' sh "$completion")
  [ "$(sed -n 1p <<<"$offered")" = "files firmware" ] || fail "completion of 'fi': $(sed -n 1p <<<"$offered")"
  for sub in ls put get mkdir; do
    grep -qw -- "$sub" <<<"$(sed -n 2p <<<"$offered")" || fail "completion of 'files' lacks $sub"
  done
}

tool=$prefix/bin/morvane-tool
check_layout "$prefix" "$version"
# No sanitizer library, no sanitizer entry points linked in statically.
if readelf -d "$tool" | grep -Eq 'lib(asan|ubsan|tsan|lsan)'; then fail "a sanitizer runtime is needed"; fi
if nm -D "$tool" 2>/dev/null | grep -Eq '__(asan|ubsan)_'; then fail "sanitizer symbols in the binary"; fi
readelf -S "$tool" | grep -q '\.debug_info' && echo "note: the binary carries debug information"

# The Linux archive of ./run dist, packed from this tree, unpacked where
# neither the checkout nor the build tree can be reached: a mount namespace
# of its own with an empty folder over each.
"$source/tools/dist.sh" --pack-linux "$tree" "$prefix" || fail "packing the Linux archive"
archive=$(ls "$prefix"/morvane-tool-*-linux-*.tar.gz 2>/dev/null | head -n 1)
[ -n "$archive" ] || fail "no Linux archive packed"
away=$(mktemp -d /tmp/kvtool-unpacked.XXXXXX)
trap 'rm -rf "$prefix" "$away"' EXIT
cp "$archive" "$away/"
hide="mount -t tmpfs none '$source'"
case "$(cd "$tree" && pwd)" in "$(cd "$source" && pwd)"/*) ;; *) hide="$hide && mount -t tmpfs none '$tree'" ;; esac
unpacked="cd '$away' && tar -xzf '$(basename "$archive")' && check_layout '$away/morvane-tool-$version-linux-$(uname -m)' '$version'"
if unshare -m --propagation private true 2>/dev/null; then
  unshare -m --propagation private bash -c "set -e; $(declare -f fail check_layout); $hide;
    [ ! -e '$source/CMakeLists.txt' ] || fail 'the checkout is still there'; $unpacked" ||
    fail "the unpacked archive, with the checkout and the build tree out of reach"
  echo "ok: the Linux archive unpacked with the checkout and the build tree hidden"
else
  echo "note: no mount namespace here; the unpacked archive is checked with the build tree in place"
  bash -c "set -e; $(declare -f fail check_layout); $unpacked" || fail "the unpacked archive"
fi
echo "ok: installed $(du -k "$tool" | cut -f1) KiB binary, manual page and completion"
