#!/usr/bin/env bash
# Builds the Debian package of rowprofile with CPack: build/package/rowprofile_VERSION_ARCH.deb,
# holding the program, its manual page, its bash completion and its documents, its dependencies
# worked out by dpkg-shlibdeps. The program is built with Debian's hardening flags. lintian
# checks the package (its findings go to standard error; an error or a warning stops the script).
# Prints the package's path and SHA-256. The package's bytes depend only on the sources: its
# files and its members carry the time of the last commit.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh native package

version=$(sed -n 's/^project(RowProfile VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
logged=$(dpkg-parsechangelog -l packaging/changelog -S Version)
if [[ $logged != "$version" ]]; then
  echo "package-deb: the project is at $version but packaging/changelog's latest entry is $logged:" \
    "add an entry for $version" >&2
  exit 1
fi

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake --preset package -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build --preset package >/dev/null

deb=$PWD/build/package/rowprofile_${version}_$(dpkg --print-architecture).deb
rm -f "$deb"
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
if ! (cd build/package && cpack -G DEB >cpack.log 2>&1) || [[ ! -f $deb ]]; then
  cat build/package/cpack.log >&2
  echo "package-deb: CPack made no $deb" >&2
  exit 1
fi
# Root is warned against, not refused: the package is only read.
lintian --fail-on error,warning --display-info --pedantic "$deb" 2> >(grep -v 'running with root privileges' >&2) >&2
echo "$deb"
sha256sum "$deb" | cut -d' ' -f1
