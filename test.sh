#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, and runs the suites.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native
ctest --preset native
