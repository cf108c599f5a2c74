#!/usr/bin/env bash
# Installs what Orvane needs to build and test on Debian 12, then configures and builds it.
# With --windows it installs what the Windows build needs instead (see scripts/setup-windows.sh)
# and builds nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake ninja-build g++ pkg-config libgtest-dev
  zlib1g-dev libdeflate-dev libwxgtk3.2-dev time
  zip unzip libarchive-tools xvfb xauth xdotool imagemagick python3 strace
  # the Debian package and the desktop: dependencies computed from the programs, its checks,
  # and the file type and menu entries as a desktop sees them
  dpkg-dev file lintian desktop-file-utils shared-mime-info libglib2.0-bin
  # xdg-open as a session without a known desktop has it: it types files with mimetype
  xdg-utils libfile-mimeinfo-perl
  # unzip.exe's fuzz target: clang, and libFuzzer's and the sanitizers' runtimes, which clang
  # only recommends
  clang libclang-rt-14-dev
)
if [ "${1:-}" = --windows ]; then
  # The mingw-w64 cross compiler (-posix: std::thread), zlib for Windows, Wine to run the tests
  # with the fonts that Windows dialogs are made for, a private X server for the tests of the
  # windows, GoogleTest's source, and what builds libdeflate from Debian's source package,
  # and wixl, which makes the installer.
  packages=(
    cmake ninja-build pkg-config make dpkg-dev googletest
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools mingw-w64-x86-64-dev libz-mingw-w64-dev wine wine64 fonts-wine xvfb wixl
  )
fi
sudo=""
if [ "$(id -u)" != 0 ]; then sudo=sudo; fi
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = --windows ]; then exit 0; fi
cmake --preset default
cmake --build --preset default
