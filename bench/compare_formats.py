#!/usr/bin/python3
"""Measures rowprofile's PNG, TIFF and JPEG readers against the same libraries called directly and
against what a user would otherwise run to get the same profile: Pillow, scikit-image and vips.

Pictures (made once in build/bench-pictures by make_format_pictures): 8-bit RGB PNG, 16-bit grey
PNG, 8-bit RGB TIFF in LZW strips of 16 rows and in LZW tiles of 256 x 256, colour JPEG; 12000 x
9000 unless --size says otherwise. Two rows of each:

  top      row 150 as rowprofile prints it by default (the picture surface: columns 0 to 360, with
           rows 0 to 248 drawn), beside minimal_library_reader PICTURE 150;
  middle   row HEIGHT/2, every column, as the picture's own samples: sample_row (the readers the
           --native profiles use) beside minimal_library_reader PICTURE ROW native.

Pillow and scikit-image load the picture and print the same values; vips crops the row (or the
361 columns) to a small file. The script checks that every program that prints values prints
the same, and prints a table of median wall and CPU time (user + system) and peak resident memory,
with each program's CPU time against rowprofile's (the machine is shared: other work stretches
wall time unevenly, CPU time much less).

  --bombs  measures instead rowprofile (its default run, and the runs BOMB_RUNS names) on the
           bombs make_format_pictures writes to build/bench-pictures/format-bombs: headers of
           2^31-1 x 2^31-1 pixels (JPEG 65500 x 65500), a PNG that inflates to 2 GB, PNGs of
           65 KB whose rows would take 66 and 60 MB, 16 MB of one level in a 16 KB PNG and 200 MB
           in an interlaced one, a TIFF of 5,000,000 strips, one whose strip lies far past its
           end, a 4000 x 4000 JPEG in 127 progressive scans, progressive JPEG headers padded to
           1 MB by a comment or APP1 segments, a blank JPEG in 100 scans and a blank progressive
           JPEG that --native profiles of wide bands read, TIFF tiles of 16 MiB from 16 KB, strips
           that share or overlap their data, 16384 x 4096 TIFFs of 65 KB for a band 4096 rows
           wide and the same tiles 32768 and 65536 pixels across; with how each run ended. A run is stopped after BOMB_TIMEOUT seconds.

Run from the source tree after building the `native` and `bench` presets:
bench/compare_formats.py [--size WxH] [--runs N] [--slow-runs N] [--pictures rgb8.png,...]
                         [--bombs]
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench", "bench")
PICTURES = os.path.join(ROOT, "build", "bench-pictures")
ROWPROFILE = os.environ.get("ROWPROFILE",
                            os.path.join(ROOT, "build", "native", "cli", "rowprofile"))
KINDS = ["rgb8.png", "grey16.png", "strips.tif", "tiles.tif", "baseline.jpg"]

# Prints what rowprofile prints for row 150 (top) or "column,value" of a whole row (middle).
PILLOW = r"""
import sys
from PIL import Image
path, row, native = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "native"
im = Image.open(path)
im.load()
w, h = im.size
wide = im.mode.startswith("I;16") or im.mode == "I"
def first(x):
    v = im.getpixel((x, row))
    return v[0] if isinstance(v, tuple) else v
out = []
if native:
    out.append("column,value")
    out += ["%d,%d" % (x, first(x)) for x in range(w)]
else:
    out.append("column,intensity")
    for x in range(378):
        v = first(x) if x < w and x < 361 else 255
        if wide and x < w and x < 361:
            v = (v * 255 + 32767) // 65535
        out.append("%d,%d" % (x, v))
print("\n".join(out))
"""

SKIMAGE = r"""
import sys
from skimage import io
path, row, native = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "native"
# TIFF compressed with LZW needs imagecodecs, which Debian does not package: through Pillow.
a = io.imread(path, plugin="pil") if path.endswith(".tif") else io.imread(path)
r = a[row] if a.ndim == 2 else a[row, :, 0]
w = a.shape[1]
wide = a.dtype.itemsize == 2
out = []
if native:
    out.append("column,value")
    out += ["%d,%d" % (x, int(r[x])) for x in range(w)]
else:
    out.append("column,intensity")
    for x in range(378):
        v = int(r[x]) if x < w and x < 361 else 255
        if wide and x < w and x < 361:
            v = (v * 255 + 32767) // 65535
        out.append("%d,%d" % (x, v))
print("\n".join(out))
"""


def measure(cmd, runs):
    """Median wall time and median CPU time (user + system) in ms, and the largest peak resident
    set in MiB, of `runs` runs with the output going to /dev/null; None when a run fails. CPU time
    is what the ratios use: other work on the shared machine stretches wall time unevenly."""
    walls, cpus = [], []
    for _ in range(runs):
        start = time.monotonic()
        child = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(child.pid, 0)
        walls.append((time.monotonic() - start) * 1000)
        cpus.append((usage.ru_utime + usage.ru_stime) * 1000)
        if os.waitstatus_to_exitcode(status) != 0:
            return None
    walls.sort()
    cpus.sort()
    return walls[len(walls) // 2], cpus[len(cpus) // 2], peak_mib(cmd)


def peak_mib(cmd):
    """The peak resident set of one more run, through GNU time: a child forked from this Python
    process would count the parent's memory it started with."""
    res = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE, text=True)
    return int(res.stderr.split()[-1]) / 1024.0


# The runs of a bomb besides the default one: options before the picture's name, mostly
# profiles of the picture's own pixels, which read other rows than the surface does.
BOMB_RUNS = {
    "jpeg-65500-baseline.jpg": [["--native", "--row", "65499"]],
    "jpeg-progressive-blank-2048.jpg": [["--native", "--row", "0", "--width", "65535"],
                                        ["--native", "--column", "0", "--width", "4095"],
                                        ["--native", "--line", "0,0,2047,2047", "--width", "99"]],
    "jpeg-zero-scans-23000.jpg": [["--native", "--row", "22999"],
                                  ["--native", "--column", "100", "--width", "2000"]],
    "png-flat-4000x4000.png": [["--native", "--row", "0", "--width", "65535", "--fit"]],
    "png-interlaced-200x1000000.png": [["--native", "--column", "100"],
                                       ["--native", "--column", "100", "--width", "3"]],
    "png-interlaced-8000x8000.png": [["--native", "--column", "0", "--width", "65535"],
                                     ["--native", "--line", "0,7999,7999,0", "--width", "101"]],
    "png-wide-rows-65kb.png": [["--native", "--row", "0"]],
    "png-wide-rows-real-data.png": [["--native", "--row", "0"]],
    "png-inflates-2gb.png": [["--native", "--row", "0", "--width", "9"]],
    "tiff-3500-strips-share-data.tif": [["--native", "--column", "0"]],
    "tiff-2000-strips-share-16mb-rows.tif": [["--native", "--column", "0"]],
    "tiff-3000-strips-overlap.tif": [["--native", "--column", "0"]],
    "tiff-4096-rows-65kb-strips.tif": [["--native", "--row", "0", "--width", "4096"],
                                       ["--native", "--column", "0"]],
    "tiff-4096-rows-65kb-tiles.tif": [["--native", "--row", "0", "--width", "4096"],
                                      ["--native", "--column", "0"]],
    "tiff-4096-rows-32k-wide-tiles.tif": [["--native", "--row", "0", "--width", "4096"]],
    "tiff-4096-rows-64k-wide-tiles.tif": [["--native", "--row", "0", "--width", "4096"]],
    "tiff-4096-rows-64k-wide-lzw-tiles.tif": [["--native", "--row", "0", "--width", "4096"]],
    "tiff-4096-rows-64k-wide-packbits-tiles.tif": [["--native", "--row", "0", "--width", "4096"]],
    "tiff-4096-rows-64k-wide-stored-tiles.tif": [["--native", "--row", "0", "--width", "4096"]],
    "tiff-tile-4mib-from-4kb.tif": [["--native", "--row", "2047"]],
}
BOMB_TIMEOUT = 60


def bombs(runs):
    where = os.path.join(PICTURES, "format-bombs")
    os.makedirs(where, exist_ok=True)
    subprocess.run([os.path.join(BENCH, "make_format_pictures"), where, "bombs"], check=True)
    print("| bomb | file bytes | options | median ms | peak MiB | how it ends |")
    print("|---|---:|---|---:|---:|---|")
    for name in sorted(os.listdir(where)):
        path = os.path.join(where, name)
        for options in [[]] + BOMB_RUNS.get(name, []):
            cmd = [ROWPROFILE] + options + [path]
            walls = []
            ended = None
            for _ in range(runs):
                start = time.monotonic()
                try:
                    run = subprocess.run(cmd, capture_output=True, text=True,
                                         timeout=BOMB_TIMEOUT)
                except subprocess.TimeoutExpired:
                    ended = "stopped after %d s" % BOMB_TIMEOUT
                    break
                walls.append((time.monotonic() - start) * 1000)
                ended = run.stderr.strip() or "exit 0, profile printed"
            if walls:
                peak = "%.1f" % peak_mib(cmd)
                walls.sort()
                median = "%.1f" % walls[len(walls) // 2]
            else:
                peak, median = "", "> %d000" % BOMB_TIMEOUT
            print("| %s | %d | %s | %s | %s | %s |" % (name, os.path.getsize(path),
                                                     " ".join(options) or "(default)", median,
                                                     peak, ended))
            sys.stdout.flush()
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--size", default="12000x9000")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--slow-runs", type=int, default=1, help="runs of Pillow and scikit-image")
    p.add_argument("--pictures", default=",".join(KINDS))
    p.add_argument("--bombs", action="store_true")
    a = p.parse_args()
    if a.bombs:
        return bombs(a.runs)
    w, h = (int(v) for v in a.size.split("x"))
    os.makedirs(PICTURES, exist_ok=True)
    names = {k: os.path.join(PICTURES, k.replace(".", "-%dx%d." % (w, h))) for k in KINDS}
    if not all(os.path.exists(n) for n in names.values()):
        subprocess.run([os.path.join(BENCH, "make_format_pictures"), PICTURES, str(w), str(h)],
                       check=True)
    scratch = tempfile.mkdtemp()
    vips_out = os.path.join(scratch, "row.v")
    middle = h // 2
    py = "/usr/bin/python3"
    print("| picture | row | program | wall ms | CPU ms | peak MiB | CPU / rowprofile |")
    print("|---|---|---|---:|---:|---:|---:|")
    mismatches = 0
    for kind in a.pictures.split(","):
        picture = names[kind]
        subprocess.run(["cat", picture], stdout=subprocess.DEVNULL)  # warm the page cache
        for label, row, native in (("top", 150, False), ("middle", middle, True)):
            mode = "native" if native else "surface"
            tools = [
                ("rowprofile" if not native else "rowprofile readers (sample_row)",
                 [os.path.join(BENCH, "sample_row"), picture, str(row)] if native
                 else [ROWPROFILE, picture], a.runs, True),
                ("minimal library program",
                 [os.path.join(BENCH, "minimal_library_reader"), picture, str(row)]
                 + (["native"] if native else []), a.runs, True),
                ("vips crop", ["vips", "crop", picture, vips_out, "0", str(row),
                               str(w if native else min(w, 361)), "1"], a.runs, False),
                ("Pillow", [py, "-c", PILLOW, picture, str(row), mode], a.slow_runs, True),
                ("scikit-image", [py, "-c", SKIMAGE, picture, str(row), mode], a.slow_runs, True),
            ]
            expected = None
            base = None
            for name, cmd, runs, prints in tools:
                result = measure(cmd, runs)
                if result is None:
                    print("| %s | %s %d | %s | failed | | | |" % (kind, label, row, name))
                    continue
                if prints:
                    text = subprocess.run(cmd, capture_output=True, text=True).stdout
                    if expected is None:
                        expected = text
                    elif text != expected:
                        mismatches += 1
                        name += " (DIFFERENT VALUES)"
                if base is None:
                    base = result[1]
                print("| %s | %s %d | %s | %.1f | %.1f | %.1f | %.2fx |" % (
                    kind, label, row, name, result[0], result[1], result[2], result[1] / base))
                sys.stdout.flush()
    if mismatches:
        print("\n%d programs printed values different from rowprofile's" % mismatches)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
