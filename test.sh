#!/usr/bin/env bash
# Runs every test: installs what is missing, then builds and tests the Linux build, builds the
# Windows programs (64-bit tests run under Wine; the 32-bit build, which ships, is built only,
# since this machine cannot run 32-bit code).
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native windows

cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native

cmake --preset win64 >/dev/null
cmake --build --preset win64
ctest --preset win64

cmake --preset win32 >/dev/null
cmake --build --preset win32
