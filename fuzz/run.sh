#!/usr/bin/env bash
# Runs every fuzz target, one after the other, for SECONDS in all (default 240), shared equally
# between them, with a seed corpus of small pictures of every variant, the format's dictionary,
# and memory limits that turn an allocation driven by a header into a finding. Findings go to
# build/fuzz/work/findings; the script fails when there are any. Usage: fuzz/run.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
total=${1:-240}
targets=7
seconds=$(( total / targets > 0 ? total / targets : 1 ))
scripts/setup.sh native fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

work=build/fuzz/work
mkdir -p "$work/picture-seeds" "$work/picture-corpus" "$work/picture-file-corpus" \
  "$work/fit-seeds" "$work/fit-corpus" "$work/form-seeds" "$work/form-corpus" "$work/findings"
build/fuzz/fuzz/make_fuzz_seeds "$work/picture-seeds" >/dev/null
build/fuzz/fuzz/make_format_seeds "$work/format-seeds" >/dev/null
mkdir -p "$work/png-corpus" "$work/tiff-corpus" "$work/jpeg-corpus"
cp tests/graphics/regressions/*.bmp "$work/picture-seeds/" 2>/dev/null || true
if [[ -d ../shared/bmpsuite ]]; then
  cp ../shared/bmpsuite/g/*.bmp ../shared/bmpsuite/b/*.bmp "$work/picture-seeds/"
fi
printf '0 2\n1,5.5\n2 10 # c\n' >"$work/fit-seeds/exact"
printf '1e200 1\n' >"$work/fit-seeds/overflow"
printf '1e-400 1\n4e-320 2\n1e400 3\n' >"$work/fit-seeds/beyond-double"
printf 'nan 1\ninf 2\n-0 0x1p3\n' >"$work/fit-seeds/specials"
cp mainwin/Unit1.dfm "$work/form-seeds/"

status=0
run() {
  local target=$1 corpus=$2 seeds=$3
  shift 3
  echo "fuzz: $target for ${seconds}s" >&2
  "build/fuzz/fuzz/$target" -max_total_time="$seconds" -rss_limit_mb=512 -malloc_limit_mb=64 \
    -timeout=10 -artifact_prefix="$work/findings/$target-" -print_final_stats=1 "$@" \
    "$corpus" "$seeds" 2>"$work/$target.log" || status=1
  grep -E "^stat::number_of_executed_units|^Done" "$work/$target.log" >&2 || true
}
run fuzz_picture "$work/picture-corpus" "$work/picture-seeds" -dict=fuzz/bmp.dict -max_len=8192
run fuzz_picture_file "$work/picture-file-corpus" "$work/picture-seeds" -dict=fuzz/bmp.dict \
  -max_len=8192
run fuzz_png "$work/png-corpus" "$work/format-seeds/png" -dict=fuzz/png.dict -max_len=8192
run fuzz_tiff "$work/tiff-corpus" "$work/format-seeds/tiff" -max_len=8192
run fuzz_jpeg "$work/jpeg-corpus" "$work/format-seeds/jpeg" -max_len=8192
run fuzz_fit_input "$work/fit-corpus" "$work/fit-seeds"
run fuzz_form_description "$work/form-corpus" "$work/form-seeds" -dict=fuzz/dfm.dict
if [[ $status -ne 0 ]] || compgen -G "$work/findings/*" >/dev/null; then
  echo "fuzz: findings in $work/findings (see $work/*.log)" >&2
  exit 1
fi
echo "fuzz: no findings" >&2
