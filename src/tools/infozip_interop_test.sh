#!/bin/sh
# Archives cross between the Windows build's zip.exe and unzip.exe, run under Wine, and Info-ZIP's
# zip and unzip on this Linux machine, both ways: the same tree comes out (names outside ASCII,
# empty folders, a read-only file, modification times and contents).
#   infozip_interop_test.sh BIN_DIR
# Run by ctest in the Windows build, inside the Wine session of scripts/wine-session.sh.
set -eu

bin=$1
for program in zip unzip wine; do
  command -v "$program" >/dev/null || { echo "needs $program (scripts/setup.sh installs it)" >&2; exit 1; }
done
# Info-ZIP's unzip writes names outside ASCII as they are only in a UTF-8 locale.
export LC_ALL=C.UTF-8

temp=$(mktemp -d)
trap 'chmod -R u+w "$temp"; rm -rf "$temp"' EXIT
cd "$temp"

# The tree: every entry with a modification time of its own, folders set after their contents.
mkdir -p source/empty "source/Ordner mit Ümlaut/tief" source/日本
printf 'hello\n' >source/readme.txt
printf 'gr\303\274\303\237e\n' >"source/Ordner mit Ümlaut/Grüße.txt"
printf 'deep\n' >"source/Ordner mit Ümlaut/tief/datei"
printf 'kanji\n' >source/日本/名前.txt
printf 'do not change\n' >source/locked.txt
chmod 444 source/locked.txt
time=1500000001
find source -mindepth 1 | sort -r | while read -r path; do
  time=$((time + 7))
  touch -h -d "@$time" "$path"
done

# One line per entry: path, type, permission bits, modification time, and a file's checksum.
describe() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %T@ ' -exec sh -c \
    'if [ -f "$1" ]; then md5sum <"$1"; else echo; fi' sh {} \; | sort)
}

fail() {
  echo "$1" >&2
  shift
  [ $# -eq 0 ] || diff "$@" >&2 || true
  exit 1
}

# zip.exe under Wine, read back by Info-ZIP's unzip.
(cd source && wine "$bin/zip.exe" -1r ../ours.zip '*.*') || fail "zip.exe failed"
unzip -tq ours.zip || fail "Info-ZIP's unzip -t finds faults in the archive of zip.exe"
mkdir by-infozip
unzip -q ours.zip -d by-infozip || fail "Info-ZIP's unzip cannot extract the archive of zip.exe"
describe source >source.txt
describe by-infozip >by-infozip.txt
cmp -s source.txt by-infozip.txt ||
  fail "Info-ZIP's unzip made another tree from the archive of zip.exe:" source.txt by-infozip.txt

# Info-ZIP's zip, read back by unzip.exe under Wine.
(cd source && zip -q -r -y ../theirs.zip .) || fail "Info-ZIP's zip failed"
mkdir by-ours
(cd by-ours && wine "$bin/unzip.exe" ../theirs.zip) || fail "unzip.exe failed"
describe by-ours >by-ours.txt
cmp -s source.txt by-ours.txt ||
  fail "unzip.exe made another tree from the archive of Info-ZIP's zip:" source.txt by-ours.txt
echo "both ways: the same tree"
