#!/usr/bin/env bash
# Builds the program and runs it on the demo picture.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native
cmake --preset native >/dev/null
cmake --build --preset native --target rowprofile >/dev/null
out=${RP_OUT:-build/demo}
mkdir -p "$out"
build/native/cli/rowprofile --picture "$out/picture.png" --graph "$out/graph.png" demo/stripes.bmp
echo "probe (112, 160): $(build/native/cli/rowprofile --probe demo/stripes.bmp)" >&2
echo "picture surface: $out/picture.png; graph: $out/graph.png" >&2
