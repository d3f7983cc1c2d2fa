#!/usr/bin/env bash
# Runs every example of the read-me and of the manual page against the built program, so that
# none can drift from what rowprofile does.
# - Read-me: each ```console block is a session. A line "$ COMMAND" is run by bash in a work
#   folder holding a copy of demo/, and what it writes (standard output and error together)
#   must be the lines that follow it, up to the next "$ " line or the block's end.
# - Manual page: each example under EXAMPLES is run in a folder of sample pictures and must
#   exit 0 with output whose first line the table below gives; an example missing from the
#   table fails, so that a new one gets its check.
# Usage: examples-test.sh ROWPROFILE README MANPAGE_SOURCE DEMO_DIR
set -uo pipefail
rowprofile=$(realpath "$1") readme=$2 manpage=$3 demo=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
ln -s "$rowprofile" "$work/bin/rowprofile"
export PATH="$work/bin:$PATH" LC_ALL=C.UTF-8
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# --- the read-me's sessions -------------------------------------------------------------------
session=$work/readme
mkdir "$session"
cp -r "$demo" "$session/demo"
mkdir "$session/docs"  # where the read-me's plots go
in_block=0 command= expected= line_no=0 command_line=0
run_command() {
  [[ -z $command ]] && return
  local got
  got=$(cd "$session" && bash -c "$command" 2>&1)
  if [[ $got != "$expected" ]]; then
    fail "README.md line $command_line: \$ $command
  printed:
$(sed 's/^/    /' <<<"$got")
  where the read-me shows:
$(sed 's/^/    /' <<<"$expected")"
  fi
  command= expected=
}
while IFS= read -r line || [[ -n $line ]]; do
  line_no=$((line_no + 1))
  if ((in_block == 0)); then
    [[ $line == '```console' ]] && in_block=1
    continue
  fi
  if [[ $line == '```' ]]; then
    run_command
    in_block=0
    continue
  fi
  if [[ $line == '$ '* ]]; then
    run_command
    command=${line#\$ } command_line=$line_no
  elif [[ -n $command ]]; then
    expected+=${expected:+$'\n'}$line
  fi
done <"$readme"
((in_block == 0)) || fail "README.md: a console block is not closed"

# --- the manual page's examples ---------------------------------------------------------------
# The first line each example prints, by a word of its command that tells them apart.
declare -A first_line=(
  ["rowprofile stripes.bmp"]="column,intensity"
  ["--files-from -"]="file,intensity"
  ["--fit --columns"]="^-?[0-9.e-]+ -?[0-9.e-]+ -?[0-9.e-]+$"
  ["--native --row 1000"]="column,intensity"
  ["-print0"]="file,intensity"
  ["rowprofile fit"]="^2 3 0.5$"
  ["--stripes"]="kind,index,position,intensity,prominence,width"
)
pictures=$work/man
mkdir -p "$pictures/shots" "$pictures/frames"
cp "$demo/stripes.bmp" "$pictures/stripes.bmp"
cp "$demo/stripes.bmp" "$pictures/shots/a.bmp"
cp "$demo/stripes.bmp" "$pictures/shots/b.bmp"
cp "$demo/stripes.bmp" "$pictures/frames/1.bmp"
# A camera frame 1200 rows high: the demo picture is 300.
python3 - "$pictures/frame.bmp" <<'EOF'
import struct, sys
width, height = 400, 1200
pixels = [(x + y) % 256 for y in range(height) for x in range(width)]
stride = (width + 3) & ~3
palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
rows = b"".join(bytes(pixels[y * width:(y + 1) * width]) + b"\0" * (stride - width)
                for y in reversed(range(height)))
offset = 14 + 40 + len(palette)
header = struct.pack("<2sIHHI", b"BM", offset + len(rows), 0, 0, offset)
info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 0, 0, 256, 0)
open(sys.argv[1], "wb").write(header + info + palette + rows)
EOF
examples=$(awk '/^# EXAMPLES/ { on = 1; next } /^# / { on = 0 }
  on && /^```/ { inside = !inside; next } on && inside' "$manpage" | sed 's/\\\\/\\/g')
[[ -n $examples ]] || fail "the manual page has no examples"
while IFS= read -r example; do
  [[ -z $example ]] && continue
  key=
  for k in "${!first_line[@]}"; do
    [[ $example == *"$k"* ]] && key=$k
  done
  if [[ -z $key ]]; then
    fail "the manual page's example has no check here: $example"
    continue
  fi
  out=$(cd "$pictures" && bash -c "$example" 2>&1)
  status=$?
  first=$(head -1 <<<"$out")
  if ((status != 0)) || ! [[ $first =~ ${first_line[$key]} ]]; then
    fail "manual page: $example
  exit status $status, printed:
$(head -5 <<<"$out" | sed 's/^/    /')"
  fi
done <<<"$examples"

[[ $failed -eq 0 ]] && echo "examples: every example prints what its page shows"
exit $failed
