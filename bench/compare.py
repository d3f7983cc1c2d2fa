#!/usr/bin/python3
"""Measures rowprofile against what users would otherwise reach for, on the benchmark pictures.

For each picture: rowprofile, our minimal reader (only the headers and the bytes of the rows it
needs), Pillow, ImageMagick's convert and a small stb_image program each print the profile of
row 150; the script checks they print the same, and prints a table of median wall time, peak
resident memory and the ratios to rowprofile. Run from the source tree after building the
`native` and `bench` presets: bench/compare.py [--runs N] [--quick]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench", "bench")
PICTURES = os.path.join(ROOT, "build", "bench-pictures")
ROWPROFILE = os.path.join(ROOT, "build", "native", "cli", "rowprofile")
SIZES = [(400, 300), (4000, 3000), (12000, 9000)]
FORMATS = ["rgb24", "pal8", "bf32", "rle8"]

PILLOW = r"""
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
w, h = im.size
px = im.load()
out = ["column,intensity"]
for x in range(378):
    shown = x < w and x < 361 and h > 150
    out.append("%d,%d" % (x, px[x, 150][0] if shown else 255))
print("\n".join(out))
"""

MAGICK = r"""
set -e
size=$(identify -format '%w %h' "$1")
w=${size% *}; h=${size#* }
{
  echo column,intensity
  if [ "$h" -gt 150 ]; then
    n=$(( w < 361 ? w : 361 ))
    convert "$1" -crop "${n}x1+0+150" +repage -depth 8 txt:- |
      sed -n 's/^\([0-9]*\),0: (\([0-9]*\),.*/\1,\2/p'
    x=$n
  else
    x=0
  fi
  while [ "$x" -lt 378 ]; do echo "$x,255"; x=$((x + 1)); done
}
"""

TOOLS = [
    ("rowprofile", lambda p: [ROWPROFILE, p]),
    ("minimal reader", lambda p: [os.path.join(BENCH, "minimal_row_reader"), p]),
    ("Pillow 9.4", lambda p: ["/usr/bin/python3", "-c", PILLOW, p]),
    ("ImageMagick convert", lambda p: ["/bin/sh", "-c", MAGICK, "magick", p]),
    ("stb_image", lambda p: [os.path.join(BENCH, "stb_row_reader"), p]),
]


def measure(cmd, runs, out):
    res = subprocess.run([os.path.join(BENCH, "measure"), str(runs), out] + cmd,
                         capture_output=True, text=True)
    fields = res.stdout.split()
    if res.returncode != 0 or len(fields) != 2:
        return None
    return float(fields[0]), int(fields[1]) / 1024.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--quick", action="store_true", help="only 400 x 300 and 4000 x 3000")
    args = ap.parse_args()
    os.makedirs(PICTURES, exist_ok=True)
    sizes = SIZES[:2] if args.quick else SIZES
    for w, h in sizes:
        if not os.path.exists(os.path.join(PICTURES, "rle8-%dx%d.bmp" % (w, h))):
            subprocess.run([os.path.join(BENCH, "make_bench_pictures"), PICTURES, str(w), str(h)],
                           check=True)
    print("| picture | program | median ms | peak MiB | time / rowprofile | memory / rowprofile |")
    print("|---|---|---:|---:|---:|---:|")
    mismatches = 0
    for w, h in sizes:
        for fmt in FORMATS:
            picture = os.path.join(PICTURES, "%s-%dx%d.bmp" % (fmt, w, h))
            subprocess.run(["cat", picture], stdout=subprocess.DEVNULL)  # warm the page cache
            base = None
            expected = None
            for name, command in TOOLS:
                out = os.path.join(PICTURES, "out-%s.csv" % name.split()[0])
                result = measure(command(picture), args.runs, out)
                label = "%s %dx%d" % (fmt, w, h)
                if result is None:
                    print("| %s | %s | cannot read it | | | |" % (label, name))
                    continue
                text = open(out).read()
                if expected is None:
                    expected = text
                elif text != expected:
                    mismatches += 1
                    name += " (DIFFERENT VALUES)"
                if base is None:
                    base = result
                print("| %s | %s | %.1f | %.1f | %.2f | %.2f |" % (
                    label, name, result[0], result[1], result[0] / base[0], result[1] / base[1]))
    if mismatches:
        print("\n%d programs printed different values" % mismatches)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
