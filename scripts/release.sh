#!/usr/bin/env bash
# Builds the release archive: the 32-bit RowProfile.exe (checked as it should ship) and a short
# read-me, zipped as build/release/RowProfile-VERSION-win32.zip; prints the archive's path and
# SHA-256. The archive's bytes depend only on the sources: its entries carry the time of the
# last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh native windows
cmake --preset win32 >/dev/null
cmake --build --preset win32 --target RowProfile >/dev/null
exe=build/win32/RowProfile.exe
scripts/check-shipped "$exe" i686-w64-mingw32-objdump i686-w64-mingw32-windres >/dev/null

version=$(sed -n 's/^project(RowProfile VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
stamp=$(git log -1 --format=%ct 2>/dev/null || date +%s)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp "$exe" "$stage/RowProfile.exe"
# The read-me with Windows line ends, so that every editor shows its lines.
sed "s/@VERSION@/$version/; s/\$/\r/" app/ReadMe.txt >"$stage/ReadMe.txt"
touch -d "@$stamp" "$stage/RowProfile.exe" "$stage/ReadMe.txt"

mkdir -p build/release
archive=$PWD/build/release/RowProfile-$version-win32.zip
rm -f "$archive"
(cd "$stage" && TZ=UTC zip -q -X -D "$archive" RowProfile.exe ReadMe.txt)
echo "$archive"
sha256sum "$archive" | cut -d' ' -f1
