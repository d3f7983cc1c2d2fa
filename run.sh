#!/usr/bin/env bash
# Builds RowProfile.exe and runs it under Wine, with drive D: holding the demo picture at the
# path the program reads: the 32-bit program, the one that ships, where this machine runs 32-bit
# code, and the 64-bit build otherwise. With a display the window opens there; without one the
# program runs on a private X server, and once it has drawn, a screenshot is saved and its path
# printed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/setup.sh native windows win32
if scripts/runs-32bit; then
  preset=win32
  echo "run: the 32-bit program (the one that ships)" >&2
else
  preset=win64
  echo "run: the 64-bit program (this machine does not run 32-bit code)" >&2
fi
cmake --preset $preset >/dev/null
cmake --build --preset $preset --target RowProfile >/dev/null

run=$PWD/build/run
prefix=$run/wine-prefix
drive_d=$run/drive-d
# A prefix from before Wine's own fonts were linked into it is made again.
[[ -f "$prefix/system.reg" && -e "$prefix/drive_c/windows/Fonts/ms_sans_serif.ttf" ]] ||
  scripts/wine-prefix "$prefix" "$drive_d"
mkdir -p "$drive_d/users/brimvel/wendix/diplom"
cp demo/stripes.bmp "$drive_d/users/brimvel/wendix/diplom/strites.bmp"
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
program="$PWD/build/$preset/RowProfile.exe"
loader=$(scripts/wine-loader "$program")

if [[ -n "${DISPLAY:-}" ]]; then
  exec "$loader" explorer /desktop=RowProfile,1024x768 "Z:$program"
fi

fdfile=$(mktemp)
Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$fdfile" 2>/dev/null &
xvfb=$!
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [[ -s "$fdfile" ]] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$fdfile")"
rm -f "$fdfile"
"$loader" explorer /desktop=RowProfile,1024x768 "Z:$program" &

# The analysis has drawn once the graph's white field shows (a tenth of the screen or more).
shot=$run/RowProfile.png
for _ in $(seq 120); do
  sleep 0.5
  import -window root "$shot" 2>/dev/null || continue
  white=$(convert "$shot" -fill black +opaque white -format '%[fx:mean]' info: 2>/dev/null || echo 0)
  if awk -v w="$white" 'BEGIN { exit !(w > 0.08) }'; then
    sleep 1
    import -window root "$shot"
    echo "$shot"
    exit 0
  fi
done
echo "run: the window did not show the analysis within a minute" >&2
exit 1
