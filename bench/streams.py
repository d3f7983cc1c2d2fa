#!/usr/bin/env python3
"""What rowprofile keeps of a stream: peak memory and time of `rowprofile fit` over 2 * 10^7
pairs on standard input, and of pictures that come through a pipe (`-`), so that a stream of any
length costs the same memory. Each input is made by a producer process writing into the pipe.

Usage: bench/streams.py [--rowprofile PATH] [--pairs N]   (after cmake --build --preset bench)
"""
import argparse
import os
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROWPROFILE = os.path.join(ROOT, "build", "native", "cli", "rowprofile")
MEASURE = os.path.join(ROOT, "build", "bench", "bench", "measure")


def bmp(width, height):
    """The headers of a bottom-up 24-bit picture; its pixels are to follow."""
    stride = (width * 3 + 3) // 4 * 4
    size = stride * height
    return (b"BM" + struct.pack("<IHHI", 54 + size, 0, 0, 54) +
            struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, size, 0, 0, 0, 0)), size


def run(rowprofile, args, producer, out):
    """Runs rowprofile through bench/measure with `producer`'s output on its standard input;
    (milliseconds, peak MiB, what it printed)."""
    feed = subprocess.Popen(producer, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    res = subprocess.run([MEASURE, "1", out, "sh", "-c", '"$0" "$@" 2>&1; exit 0', rowprofile] + args,
                         stdin=feed.stdout, capture_output=True, text=True)
    feed.stdout.close()
    feed.kill()
    feed.wait()
    ms, kib = res.stdout.split()
    with open(out, errors="replace") as f:
        printed = f.read().strip()
    return float(ms), int(kib) / 1024.0, printed


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rowprofile", default=ROWPROFILE)
    ap.add_argument("--pairs", type=int, default=20_000_000)
    args = ap.parse_args()
    head, size = bmp(3000, 3000)
    small_head, small_size = bmp(200, 200)
    py = sys.executable
    cases = [
        (f"fit, {args.pairs} pairs on standard input", ["fit"],
         ["awk", f"BEGIN{{for(i=0;i<{args.pairs};i++) printf \"%d %d\\n\", i%1000, (i*7)%1013}}"]),
        ("--probe -, 3000 x 3000 bottom-up picture (27 MB) through a pipe", ["--probe", "-"],
         [py, "-c", f"import sys; o=sys.stdout.buffer; o.write({head!r});"
                    f"[o.write(b'@'*(1<<20)) for _ in range({size >> 20})];"
                    f"o.write(b'@'*{size & ((1 << 20) - 1)})"]),
        ("--probe -, 200 x 200 picture followed by 2 GiB through a pipe", ["--probe", "-"],
         [py, "-c", f"import sys; o=sys.stdout.buffer; o.write({small_head!r});"
                    f"o.write(b'@'*{small_size});"
                    f"[o.write(bytes(1<<20)) for _ in range(2048)]"]),
        ("--probe /dev/zero (never ends)", ["--probe", "/dev/zero"], ["true"]),
    ]
    out = os.path.join(ROOT, "build", "streams.out")
    print("| run | ms | peak MiB | output |")
    print("|---|---:|---:|---|")
    for name, rp_args, producer in cases:
        ms, peak, printed = run(args.rowprofile, rp_args, producer, out)
        print(f"| {name} | {ms:.0f} | {peak:.1f} | {printed[:48]} |")
    os.remove(out)


if __name__ == "__main__":
    main()
