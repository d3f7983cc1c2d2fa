#!/usr/bin/python3
"""Measures rowprofile against what users would otherwise reach for, on the benchmark pictures.

For each picture: rowprofile, our minimal reader (only the headers and the bytes of the rows it
needs), Pillow, ImageMagick's convert and a small stb_image program each print the profile of
row 150; the script checks they print the same, and prints a table of median wall time (output
to /dev/null), peak resident memory and the ratios to rowprofile. RLE8 pictures are also read once with `cat`. A
second table sets rowprofile against its goal baseline: the minimal reader for uncompressed
pictures, one `cat` of the file for RLE8.

  --bombs   also measures rowprofile on pictures whose headers declare 2^31-1 x 2^31-1 pixels
            and on 64 MiB RLE4/RLE8 streams of runs, deltas or end-of-lines on rows that are not
            drawn (written to build/bench-pictures/bombs, about 400 MB)
  --cut     starts rowprofile on a sparse 4 GiB RLE8 file of end-of-line codes and cuts the file
            to 100,000 bytes 0.3 s later, a few times, printing how each run ended
  --before PATH
            measures another rowprofile program (an earlier build) beside this one, everywhere
  --native  measures `rowprofile --native` along a row, a column and a segment of the 4000 x 3000
            and 12000 x 9000 pictures (24-bit, 8-bit, RLE8) beside the minimal reader doing the
            same with pread (a row: one read; a column: one read of one pixel a row; a segment:
            one read a point; RLE8: one pass), and for RLE8 one `cat` of the file; and on the
            bombs, rows, columns and segments with bounded output

Run from the source tree after building the `native` and `bench` presets:
bench/compare.py [--runs N] [--rounds N] [--quick] [--tools rowprofile,minimal,...] [--rowprofile PATH]
                 [--before PATH] [--bombs] [--cut] [--native [--native-only]]
"""
import argparse
import os
import signal
import struct
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH = os.path.join(ROOT, "build", "bench", "bench")
PICTURES = os.path.join(ROOT, "build", "bench-pictures")
ROWPROFILE = os.path.join(ROOT, "build", "native", "cli", "rowprofile")
SIZES = [(400, 300), (4000, 3000), (12000, 9000)]
FORMATS = ["rgb24", "pal8", "bf32", "rle8"]
MIB = 1 << 20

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

# (key, name, command, formats it is run on, whether it prints the profile)
TOOLS = [
    ("rowprofile", "rowprofile", lambda a, p: [a.rowprofile, p], FORMATS, True),
    ("before", "rowprofile before", lambda a, p: [a.before, p], FORMATS, True),
    ("minimal", "minimal reader",
     lambda a, p: [os.path.join(BENCH, "minimal_row_reader"), p], FORMATS, True),
    ("cat", "cat (one read of the file)", lambda a, p: ["cat", p], ["rle8"], False),
    ("pillow", "Pillow 9.4", lambda a, p: ["/usr/bin/python3", "-c", PILLOW, p], FORMATS, True),
    ("magick", "ImageMagick convert", lambda a, p: ["/bin/sh", "-c", MAGICK, "magick", p],
     FORMATS, True),
    ("stb", "stb_image", lambda a, p: [os.path.join(BENCH, "stb_row_reader"), p], FORMATS, True),
]


def measure(cmd, runs, out):
    res = subprocess.run([os.path.join(BENCH, "measure"), str(runs), out] + cmd,
                         capture_output=True, text=True)
    fields = res.stdout.split()
    if res.returncode != 0 or len(fields) != 2:
        return None
    return float(fields[0]), int(fields[1]) / 1024.0


def compare(args):
    os.makedirs(PICTURES, exist_ok=True)
    sizes = SIZES[:2] if args.quick else SIZES
    for w, h in sizes:
        if not os.path.exists(os.path.join(PICTURES, "rle8-%dx%d.bmp" % (w, h))):
            subprocess.run([os.path.join(BENCH, "make_bench_pictures"), PICTURES, str(w), str(h)],
                           check=True)
    tools = [t for t in TOOLS
             if (t[0] == "before" and args.before) or (t[0] != "before" and t[0] in args.tools)]
    print("| picture | program | median ms | peak MiB | time / rowprofile | memory / rowprofile |")
    print("|---|---|---:|---:|---:|---:|")
    mismatches = 0
    goals = []
    for w, h in sizes:
        for fmt in FORMATS:
            picture = os.path.join(PICTURES, "%s-%dx%d.bmp" % (fmt, w, h))
            label = "%s %dx%d" % (fmt, w, h)
            subprocess.run(["cat", picture], stdout=subprocess.DEVNULL)  # warm the page cache
            # Each round measures every program once, so that a busy spell on the machine falls
            # on all of them alike; a program's time is the median of its rounds' medians.
            rounds = {}
            for _ in range(args.rounds):
                for key, name, command, formats, prints in tools:
                    if fmt in formats:
                        result = measure(command(args, picture), args.runs, os.devnull)
                        rounds.setdefault(key, []).append(result)
            base = None
            expected = None
            results = {}
            for key, name, command, formats, prints in tools:
                if fmt not in formats:
                    continue
                if None in rounds[key]:
                    print("| %s | %s | cannot read it | | | |" % (label, name))
                    continue
                times = sorted(r[0] for r in rounds[key])
                result = (times[len(times) // 2], max(r[1] for r in rounds[key]))
                results[key] = result
                if prints:
                    # Timed with its output going to /dev/null, as cat's does; one more run
                    # keeps the output.
                    text = subprocess.run(command(args, picture), capture_output=True,
                                          text=True).stdout
                    if expected is None:
                        expected = text
                    elif text != expected:
                        mismatches += 1
                        name += " (DIFFERENT VALUES)"
                if base is None:
                    base = result
                print("| %s | %s | %.1f | %.1f | %.2f | %.2f |" % (
                    label, name, result[0], result[1], result[0] / base[0], result[1] / base[1]))
            baseline = "cat" if fmt.startswith("rle") else "minimal"
            if "rowprofile" in results and baseline in results:
                goals.append((label, results["rowprofile"], baseline, results[baseline],
                              results.get("before")))
    if goals:
        print()
        before = any(g[4] for g in goals)
        print("| picture | baseline | baseline ms | rowprofile ms | rowprofile / baseline "
              "| rowprofile peak MiB |" +
              (" before ms | before / baseline | before peak MiB |" if before else ""))
        print("|---|---|---:|---:|---:|---:|" + ("---:|---:|---:|" if before else ""))
        for label, mine, baseline, theirs, old in goals:
            line = "| %s | %s | %.1f | %.1f | %.2f | %.1f |" % (
                label, "one cat of the file" if baseline == "cat" else "minimal reader",
                theirs[0], mine[0], mine[0] / theirs[0], mine[1])
            if old:
                line += " %.1f | %.2f | %.1f |" % (old[0], old[0] / theirs[0], old[1])
            print(line)
    if mismatches:
        print("\n%d programs printed different values" % mismatches)
        return 1
    return 0


def bmp_header(width, height, bits, compression, palette_entries):
    """A 40-byte-header BMP file header for pixel data right after the colour table."""
    masks = compression == 3
    offset = 14 + 40 + (12 if masks else 0) + 4 * palette_entries
    b = b"BM" + struct.pack("<IHHI", 0, 0, 0, offset)
    b += struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, 0, 0, 0,
                     palette_entries, 0)
    if masks:
        b += struct.pack("<III", 0xFF0000, 0x00FF00, 0x0000FF)
    b += bytes(4 * palette_entries)
    # A grey palette, so that drawn pixels differ from the black of missing ones.
    if palette_entries:
        b = b[:-4 * palette_entries] + b"".join(
            bytes((i * 255 // (palette_entries - 1),) * 3 + (0,)) for i in range(palette_entries))
    return b


def make_bombs(folder):
    """Pictures that declare far more than they hold, or hold far more than is drawn."""
    os.makedirs(folder, exist_ok=True)
    big = 2147483647
    stream = 64 * MIB
    bombs = {
        "header 2^31-1 squared, 24-bit": (bmp_header(big, big, 24, 0, 0), b"\x5a" * 24576),
        "header 2^31-1 squared, 8-bit": (bmp_header(big, big, 8, 0, 256), b"\x5a" * 24576),
        "header 2^31-1 squared, 32-bit bitfields":
            (bmp_header(big, big, 32, 3, 0), b"\x5a" * 24576),
        "header 2^31-1 squared, RLE8": (bmp_header(big, big, 8, 1, 256), b"\xff\x80" * 12288),
        "header 2^31-1 squared, RLE4": (bmp_header(big, big, 4, 2, 16), b"\xff\x8f" * 12288),
    }
    for name, bits, compression, entries in [("RLE8", 8, 1, 256), ("RLE4", 4, 2, 16)]:
        # Runs of 255 on the bottom row of a 65535 x 65535 picture, which the surface never shows.
        bombs["64 MiB of runs on one row not drawn, %s" % name] = (
            bmp_header(65535, 65535, bits, compression, entries), b"\xff\x01" * (stream // 2))
        # Deltas 255 right and 1 up, and end-of-lines, through rows far below the drawn ones.
        bombs["64 MiB of deltas on rows not drawn, %s" % name] = (
            bmp_header(65535, big, bits, compression, entries), b"\x00\x02\xff\x01" * (stream // 4))
        bombs["64 MiB of end-of-lines on rows not drawn, %s" % name] = (
            bmp_header(65535, big, bits, compression, entries), bytes(stream))
    paths = []
    for i, (name, (header, data)) in enumerate(bombs.items()):
        path = os.path.join(folder, "bomb-%d.bmp" % i)
        if not os.path.exists(path) or os.path.getsize(path) != len(header) + len(data):
            with open(path, "wb") as f:
                f.write(header + data)
        paths.append((name, path))
    return paths


def bombs(args):
    programs = [("rowprofile", args.rowprofile)] + ([("before", args.before)] if args.before else [])
    print()
    print("| bomb | file MiB | program | median ms | peak MiB | exit |")
    print("|---|---:|---|---:|---:|---|")
    for name, path in make_bombs(os.path.join(PICTURES, "bombs")):
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL)  # warm the page cache
        size = os.path.getsize(path) / MIB
        for label, program in programs:
            result = measure([program, path], args.runs, os.devnull)
            if result is None:
                status = subprocess.run([program, path], capture_output=True, text=True)
                print("| %s | %.2f | %s | | | %d %s |" % (name, size, label, status.returncode,
                                                          status.stderr.strip()))
            else:
                print("| %s | %.2f | %s | %.1f | %.1f | 0 |" % (name, size, label, result[0],
                                                                 result[1]))


def cut(args, trials=5):
    """A file cut short by another program while rowprofile reads it."""
    path = os.path.join(PICTURES, "cut-rle8-eols-4GiB.bmp")
    programs = [("rowprofile", args.rowprofile)] + ([("before", args.before)] if args.before else [])
    print()
    print("| program | run | how it ended | output |")
    print("|---|---|---|---|")
    for label, program in programs:
        for trial in range(trials):
            with open(path, "wb") as f:
                f.write(bmp_header(361, 2147483647, 8, 1, 256))
                f.truncate(4 << 30)  # a hole: it reads as zeros, which are end-of-line codes
            proc = subprocess.Popen([program, "--probe", path], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
            time.sleep(0.3)
            os.truncate(path, 100000)
            out, err = proc.communicate()
            if proc.returncode < 0:
                how = "killed by %s" % signal.Signals(-proc.returncode).name
            else:
                how = "exit %d" % proc.returncode
            print("| %s | %d | %s | %s |" % (label, trial + 1, how,
                                             (out.strip() + " " + err.strip()).strip()))
    os.remove(path)


NATIVE_FORMATS = ["rgb24", "pal8", "rle8"]


def native_wheres(w, h):
    return [("row", ["--row", str(h // 2)]), ("column", ["--column", str(w // 2)]),
            ("segment", ["--line", "10,20,%d,%d" % (w - 10, h - 20)])]


def native(args):
    """rowprofile --native against the minimal reader doing the same, on the benchmark pictures."""
    minimal = os.path.join(BENCH, "minimal_row_reader")
    print()
    print("| picture | profile | rowprofile ms | minimal reader ms | rowprofile / minimal "
          "| cat ms | rowprofile / cat | rowprofile peak MiB | minimal peak MiB |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---:|")
    mismatches = 0
    for w, h in SIZES[1:]:
        for fmt in NATIVE_FORMATS:
            picture = os.path.join(PICTURES, "%s-%dx%d.bmp" % (fmt, w, h))
            if not os.path.exists(picture):
                subprocess.run([os.path.join(BENCH, "make_bench_pictures"), PICTURES, str(w),
                                str(h)], check=True)
            subprocess.run(["cat", picture], stdout=subprocess.DEVNULL)  # warm the page cache
            for label, where in native_wheres(w, h):
                mine_cmd = [args.rowprofile, "--native"] + where + [picture]
                theirs_cmd = [minimal] + where + [picture]
                if (subprocess.run(mine_cmd, capture_output=True).stdout !=
                        subprocess.run(theirs_cmd, capture_output=True).stdout):
                    mismatches += 1
                    label += " (DIFFERENT VALUES)"
                rounds = {"mine": [], "theirs": [], "cat": []}
                for _ in range(args.rounds):
                    rounds["mine"].append(measure(mine_cmd, args.runs, os.devnull))
                    rounds["theirs"].append(measure(theirs_cmd, args.runs, os.devnull))
                    if fmt == "rle8":
                        rounds["cat"].append(measure(["cat", picture], args.runs, os.devnull))
                med = {k: (sorted(r[0] for r in v)[len(v) // 2], max(r[1] for r in v))
                       for k, v in rounds.items() if v and None not in v}
                cat = med.get("cat")
                print("| %s %dx%d | %s | %.1f | %.1f | %.2f | %s | %s | %.1f | %.1f |" % (
                    fmt, w, h, label, med["mine"][0], med["theirs"][0],
                    med["mine"][0] / med["theirs"][0], "%.1f" % cat[0] if cat else "",
                    "%.2f" % (med["mine"][0] / cat[0]) if cat else "", med["mine"][1],
                    med["theirs"][1]))
    # The bombs: profiles whose output is bounded (a row or column of at most 65535 points, and
    # segments); a row or column of 2^31 - 1 points is measured over its first 10^7 lines.
    print()
    print("| bomb | profile | median ms | peak MiB | exit |")
    print("|---|---|---:|---:|---|")
    for name, path in make_bombs(os.path.join(PICTURES, "bombs")):
        subprocess.run(["cat", path], stdout=subprocess.DEVNULL)
        huge = "2^31-1 squared" in name
        tall = "rows not drawn" in name and "one row" not in name
        cases = [("--row 0", ["--row", "0"]), ("--column 0", ["--column", "0"]),
                 ("--line 0,0,300,200", ["--line", "0,0,300,200"]),
                 ("--line 100,65534,0,0", ["--line", "100,65534,0,0"])]
        for label, where in cases:
            command = [args.rowprofile, "--native"] + where + [path]
            cut = (huge and where[0] in ("--row", "--column")) or (tall and where[0] == "--column")
            if cut:  # only the first 10^7 lines: the whole profile is 2^31 - 1 lines
                command = ["/bin/sh", "-c", '"$@" | head -n 10000000 >/dev/null', "sh"] + command
                label += " (first 10^7 lines)"
            result = measure(command, args.runs, os.devnull)
            if result is None:
                print("| %s | %s | | | failed |" % (name, label))
            else:
                print("| %s | %s | %.1f | %.1f | 0 |" % (name, label, result[0], result[1]))
    if mismatches:
        print("\n%d native profiles printed different values" % mismatches)
        return 1
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5, help="runs of each program in a round")
    ap.add_argument("--rounds", type=int, default=1,
                    help="rounds over all programs, each picture; the median round counts")
    ap.add_argument("--quick", action="store_true", help="only 400 x 300 and 4000 x 3000")
    ap.add_argument("--tools", default=",".join(t[0] for t in TOOLS if t[0] != "before"),
                    help="which programs to run, from: " +
                    ", ".join(t[0] for t in TOOLS if t[0] != "before"))
    ap.add_argument("--rowprofile", default=ROWPROFILE, help="the rowprofile program to measure")
    ap.add_argument("--before", help="an earlier rowprofile program to measure beside it")
    ap.add_argument("--bombs", action="store_true")
    ap.add_argument("--cut", action="store_true")
    ap.add_argument("--native", action="store_true")
    ap.add_argument("--native-only", action="store_true",
                    help="with --native, skip the other measurements")
    args = ap.parse_args()
    if args.runs < 1 or args.rounds < 1:
        ap.error("--runs and --rounds must be at least 1")
    args.tools = args.tools.split(",")
    unknown = set(args.tools) - {t[0] for t in TOOLS if t[0] != "before"}
    if unknown:
        ap.error("unknown tools: " + ", ".join(sorted(unknown)))
    status = 0 if args.native_only else compare(args)
    if args.native:
        status = native(args) or status
    if args.bombs:
        bombs(args)
    if args.cut:
        cut(args)
    return status


if __name__ == "__main__":
    sys.exit(main())
