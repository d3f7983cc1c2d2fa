#!/usr/bin/env bash
# Runs every test: installs what is missing, then
#  - builds and tests the Linux build, rowprofile view's page in headless Chromium included;
#  - runs the same suites built with AddressSanitizer and UndefinedBehaviorSanitizer;
#  - runs the fuzz targets for RP_FUZZ_SECONDS in all (default 180), shared between them;
#  - builds both Windows programs and runs their tests, end to end included, under Wine: the
#    64-bit ones, and the 32-bit ones (the build that ships) where the machine runs 32-bit code.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native windows win32 fuzz browser

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

fuzz/run.sh "${RP_FUZZ_SECONDS:-180}"

cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset win64

cmake --preset win32 >/dev/null
cmake --build --preset win32
if scripts/runs-32bit; then
  ctest --preset win32
else
  echo "test: this machine does not run 32-bit programs, so the 32-bit tests were built but not run (the 64-bit ones ran)" >&2
fi
