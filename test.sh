#!/usr/bin/env bash
# Runs every test: installs what is missing, then
#  - builds and tests the Linux build;
#  - runs the same suites built with AddressSanitizer and UndefinedBehaviorSanitizer;
#  - runs each fuzz target for RP_FUZZ_SECONDS (default 60);
#  - builds the Windows programs and runs the 64-bit tests, end to end included, under Wine (the
#    32-bit build, which ships, is built only: this machine cannot run 32-bit code).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native windows fuzz

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

fuzz/run.sh "${RP_FUZZ_SECONDS:-60}"

cmake --preset win32 >/dev/null
cmake --build --preset win32

cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset win64
