#!/usr/bin/env bash
# Installs what the Windows build needs on Debian 12 (the mingw-w64 cross compiler, Wine) and
# builds the library that Debian ships for Linux only, libdeflate, for Windows from Debian's own
# source package into build-windows-deps/. Quick when everything is there already.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
deps=$root/build-windows-deps
prefix=$deps/prefix
host=x86_64-w64-mingw32

scripts/setup.sh --windows
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi

# apt-get source needs source entries: made from the machine's own entries for this release.
add_source_entries() {
  local codename list=/etc/apt/sources.list.d/orvane-deb-src.sources
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  if grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return
  fi
  {
    # deb822 stanzas whose suites name this release, as source stanzas.
    for file in /etc/apt/sources.list.d/*.sources; do
      [ -e "$file" ] || continue
      awk -v codename="$codename" '
        function flush() {
          if (stanza != "" && keep) printf "%s\n", stanza
          stanza = ""; keep = 0
        }
        /^[[:space:]]*$/ { flush(); next }
        /^#/ { next }
        /^Types:/ { stanza = stanza "Types: deb-src\n"; next }
        /^Suites:/ { if ((" " $0 " ") ~ (" " codename "[ -]")) keep = 1 }
        { stanza = stanza $0 "\n" }
        END { flush() }' "$file"
    done
    # One-line entries become stanzas too.
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      awk -v codename="$codename" '$1 == "deb" && $0 ~ (" " codename "[ -]") {
        sub(/^deb /, ""); options = ""
        if ($1 ~ /^\[/) { options = $1; sub(/^\[[^]]*\] /, "") }
        printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents:", $1, $2
        for (i = 3; i <= NF; i++) printf " %s", $i
        printf "\n\n" }'
  } | $sudo tee "$list" >/dev/null
  $sudo apt-get update
}

# Fetches the Debian source package $1 into $deps/src and prints its folder.
fetch_source() {
  mkdir -p "$deps/src"
  local folder
  folder=$(find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  if [ -z "$folder" ]; then
    add_source_entries >&2
    (cd "$deps/src" && apt-get source --download-only "$1" >/dev/null &&
      dpkg-source -x --no-check "$(ls "$1"_*.dsc | head -n 1)" >/dev/null)
    folder=$(find "$deps/src" -maxdepth 1 -type d -name "$1-*" | head -n 1)
  fi
  echo "$folder"
}

write_pc() {  # name version libs
  mkdir -p "$prefix/lib/pkgconfig"
  cat > "$prefix/lib/pkgconfig/$1.pc" <<PC
prefix=$prefix
libdir=\${prefix}/lib
includedir=\${prefix}/include

Name: $1
Description: $1 for Windows
Version: $2
Libs: -L\${libdir} $3
Cflags: -I\${includedir}
PC
}

if [ ! -e "$prefix/lib/pkgconfig/libdeflate.pc" ]; then
  source_dir=$(fetch_source libdeflate)
  # The Makefile names the static library the Windows way.
  make -C "$source_dir" -s CC=$host-gcc-posix AR=$host-ar libdeflatestatic.lib
  mkdir -p "$prefix/lib" "$prefix/include"
  cp "$source_dir/libdeflatestatic.lib" "$prefix/lib/libdeflate.a"
  cp "$source_dir/libdeflate.h" "$prefix/include/"
  write_pc libdeflate "$(sed -n 's/^#define LIBDEFLATE_VERSION_STRING[^"]*"\(.*\)"/\1/p' \
    "$source_dir/libdeflate.h")" -ldeflate
fi

