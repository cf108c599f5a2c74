#!/bin/sh
# The fixture of the installation tests: makes the Debian package from the build with cpack and
# unpacks it into ROOT, as dpkg would install it, with the file type and menu caches that
# dpkg's triggers would make.
# Usage: unpack_deb.sh CPACK BUILD_DIR ROOT
set -eu
cpack=$1 build=$2 root=$3
rm -rf "$build/package"/*.deb "$root"
"$cpack" --config "$build/CPackConfig.cmake" -B "$build/package"
dpkg-deb -x "$build"/package/*.deb "$root"
update-mime-database "$root/usr/share/mime"
update-desktop-database "$root/usr/share/applications"
