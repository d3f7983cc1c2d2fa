#!/usr/bin/env python3
"""Measures rowprofile on series at scale and prints the figures.

  1. COUNT small BMPs (bench/make_series.py: 64 x 200, 24-bit, 38 KB) named in a list, with
     --jobs 1 and --jobs 2, --probe and the full CSV, beside `cat` of the same files (xargs).
  2. RLE_COUNT RLE8 BMPs of 4000 x 3000 (660 KB), where decoding dominates, the same way.
  3. PNG_COUNT PNG frames of 640 x 480 (8-bit grey, noisy, so that decoding costs something), the
     same way, when this rowprofile reads PNG; otherwise the part is skipped and says so.
  4. NAMES names through --files-from (the BMPs' names over and over), --probe, with --jobs 1 and
     --jobs 2: time and peak resident memory, beside the same run over COUNT / 10 names, so that
     what grows with the list shows.

Times are the median wall time of ROUNDS rounds, each round running every command once in turn
(so that a busy spell on a shared machine falls on all of them alike); peak memory is the
largest ru_maxrss of the runs. Standard output goes to /dev/null; one more run of each rowprofile
command hashes its output, and the script checks that every --jobs gave the same bytes.

Usage: bench/series.py [--count 100000] [--rle-count 1000] [--png-count 10000] [--names 1000000] [--rounds 3]
                       [--dir build/bench-series] [--rowprofile build/native/cli/rowprofile]
"""
import argparse
import hashlib
import os
import random
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, cwd):
    """Runs `cmd` with its output to /dev/null: (seconds, peak KiB, exit status). The peak comes
    from /usr/bin/time, a small process to fork from: a child's peak counts what its parent had
    before the exec, which for this script is some 18 MiB."""
    with tempfile.NamedTemporaryFile("r") as peak, open(os.devnull, "wb") as null:
        start = time.monotonic()
        status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name] + cmd, cwd=cwd,
                                stdout=null, stderr=subprocess.DEVNULL).returncode
        seconds = time.monotonic() - start
        return seconds, int(peak.read().split()[-1]), status


def output_hash(cmd, cwd):
    h = hashlib.sha256()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE)
    for block in iter(lambda: p.stdout.read(1 << 20), b""):
        h.update(block)
    return h.hexdigest(), p.wait()


def measure(commands, cwd, rounds):
    """commands: [(label, argv)]. Returns {label: (median s, peak KiB, statuses)}."""
    times = {label: [] for label, _ in commands}
    peaks = {label: 0 for label, _ in commands}
    statuses = {label: set() for label, _ in commands}
    for _ in range(rounds):
        for label, cmd in commands:
            seconds, peak, status = run(cmd, cwd)
            times[label].append(seconds)
            peaks[label] = max(peaks[label], peak)
            statuses[label].add(status)
    return {l: (sorted(t)[len(t) // 2], peaks[l], statuses[l]) for l, t in times.items()}


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def make_bmps(folder, count):
    names = [n for n in os.listdir(folder) if n.endswith(".bmp")] if os.path.isdir(folder) else []
    if len(names) != count:
        print("making %d BMPs in %s ..." % (count, folder), flush=True)
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make_series.py"), folder,
                        str(count)], check=True)
    return sorted(n for n in os.listdir(folder) if n.endswith(".bmp"))


def png(width, height, seed):
    rng = random.Random(seed)
    noise = bytes(rng.randrange(32) for _ in range(width))
    rows = b"".join(b"\0" + bytes((x * 255 // width + noise[(x + y) % width]) & 0xFF
                                  for x in range(width)) for y in range(height))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))


def rle8(width, height):
    """An 8-bit RLE picture of vertical stripes 37 pixels wide whose shades change every 100
    rows, as bench/make_bench_pictures makes them: the stream is walked up to the rows drawn."""
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256))
    stream = bytearray()
    for y in range(height - 1, -1, -1):  # bottom-up
        for x in range(0, width, 37):
            stream += bytes((min(37, width - x), (x // 37 * 29 + y // 100 * 53) & 0xFF))
        stream += b"\0\0"
    stream += b"\0\1"
    offset = 14 + 40 + len(palette)
    return (struct.pack("<2sIHHI", b"BM", offset + len(stream), 0, 0, offset) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(stream), 2835, 2835, 256,
                        0) + palette + bytes(stream))


def make_rle8(folder, count):
    os.makedirs(folder, exist_ok=True)
    names = ["r%04d.bmp" % i for i in range(count)]
    if not all(os.path.exists(os.path.join(folder, n)) for n in names):
        print("making %d RLE8 pictures in %s ..." % (count, folder), flush=True)
        picture = rle8(4000, 3000)
        for n in names:
            with open(os.path.join(folder, n), "wb") as f:
                f.write(picture)
    return names


def make_pngs(folder, count):
    os.makedirs(folder, exist_ok=True)
    names = ["f%05d.png" % i for i in range(count)]
    if not all(os.path.exists(os.path.join(folder, n)) for n in names):
        print("making %d PNGs in %s ..." % (count, folder), flush=True)
        frames = [png(640, 480, seed) for seed in range(8)]
        for i, n in enumerate(names):
            with open(os.path.join(folder, n), "wb") as f:
                f.write(frames[i % len(frames)])
    return names


def write_list(path, names, total=None):
    with open(path, "w") as f:
        written = 0
        while written < (total or len(names)):
            for n in names:
                if total and written == total:
                    break
                f.write(n + "\n")
                written += 1


def series_table(title, folder, list_name, rowprofile, rounds, count):
    print("\n%s (%s)" % (title, load()), flush=True)
    commands = []
    for mode, options in (("--probe", ["--probe"]), ("CSV", [])):
        for jobs in ("1", "2"):
            commands.append(("%s --jobs %s" % (mode, jobs),
                             [rowprofile] + options + ["--jobs", jobs, "--files-from", list_name]))
    commands.append(("cat", ["xargs", "-d", "\n", "-a", list_name, "cat"]))
    results = measure(commands, folder, rounds)
    for mode in ("--probe", "CSV"):
        hashes = {output_hash(cmd, folder) for label, cmd in commands if label.startswith(mode)}
        print("  %s: --jobs 1 and 2 print %s" %
              (mode, "the same bytes" if len(hashes) == 1 else "DIFFERENT OUTPUT %r" % hashes))
    print("  | run | median s | us a picture | peak MiB | --jobs 1 / this |")
    print("  |---|---:|---:|---:|---:|")
    for label, _ in commands:
        seconds, peak, statuses = results[label]
        mode = label.split(" ")[0]
        one = results.get(mode + " --jobs 1", (None,))[0]
        ratio = "%.2f" % (one / seconds) if one and label != "cat" else ""
        print("  | %s | %.2f | %.1f | %.1f | %s |%s" %
              (label, seconds, seconds * 1e6 / count, peak / 1024, ratio,
               "" if statuses == {0} else " exit %s" % sorted(statuses)))
    print("  (%s)" % load(), flush=True)


def main():
    a = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    a.add_argument("--count", type=int, default=100000)
    a.add_argument("--rle-count", type=int, default=1000)
    a.add_argument("--png-count", type=int, default=10000)
    a.add_argument("--names", type=int, default=1000000)
    a.add_argument("--rounds", type=int, default=3)
    a.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-series"))
    a.add_argument("--rowprofile", default=os.path.join(ROOT, "build", "native", "cli",
                                                         "rowprofile"))
    args = a.parse_args()
    rowprofile = os.path.abspath(args.rowprofile)
    print("rowprofile: %s; %d processors; %s" % (rowprofile, os.cpu_count(), load()))

    bmp = os.path.join(args.dir, "bmp")
    names = make_bmps(bmp, args.count)
    write_list(os.path.join(bmp, "all.list"), names)
    series_table("%d small BMPs" % len(names), bmp, "all.list", rowprofile, args.rounds,
                 len(names))

    # Decoding dominates here: the RLE stream of each picture is walked up to row 160.
    heavy = os.path.join(args.dir, "rle8")
    rles = make_rle8(heavy, args.rle_count)
    write_list(os.path.join(heavy, "all.list"), rles)
    series_table("%d RLE8 BMPs of 4000 x 3000" % len(rles), heavy, "all.list", rowprofile,
                 args.rounds, len(rles))

    frames = os.path.join(args.dir, "png")
    os.makedirs(frames, exist_ok=True)
    with open(os.path.join(frames, "probe.png"), "wb") as f:
        f.write(png(640, 480, 0))
    if run([rowprofile, "--probe", "probe.png"], frames)[2] != 0:
        print("\n%d PNG frames of 640 x 480: skipped, this rowprofile does not read PNG" %
              args.png_count)
    else:
        pngs = make_pngs(frames, args.png_count)
        write_list(os.path.join(frames, "all.list"), pngs)
        series_table("%d PNG frames of 640 x 480" % len(pngs), frames, "all.list", rowprofile,
                     args.rounds, len(pngs))

    print("\n%d names through --files-from, --probe (%s)" % (args.names, load()), flush=True)
    write_list(os.path.join(bmp, "million.list"), names, args.names)
    write_list(os.path.join(bmp, "tenth.list"), names, max(args.count // 10, 1))
    print("  | names | --jobs | s | peak MiB |")
    print("  |---:|---:|---:|---:|")
    for list_name, count in (("tenth.list", max(args.count // 10, 1)),
                             ("million.list", args.names)):
        for jobs in ("1", "2"):
            seconds, peak, status = run([rowprofile, "--probe", "--jobs", jobs, "--files-from",
                                         list_name], bmp)
            print("  | %d | %s | %.1f | %.1f |%s" % (count, jobs, seconds, peak / 1024,
                                                   "" if status == 0 else " exit %d" % status),
                  flush=True)
    # And through a pipe, as from `find -print0 | rowprofile -0 --files-from -`.
    seconds, peak, status = run(["sh", "-c", 'cat million.list | "$0" --probe --jobs 2 '
                                 '--files-from -', rowprofile], bmp)
    print("  | %d on standard input | 2 | %.1f | %.1f |%s" %
          (args.names, seconds, peak / 1024, "" if status == 0 else " exit %d" % status))
    print("  (%s)" % load())


main()
