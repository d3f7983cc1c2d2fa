#!/usr/bin/env python3
"""rowprofile view on a large picture: the first profile (read from the file while the picture is
decoded into memory behind it), profiles once it is kept, and the server's peak memory, beside the
command line's time for the same profile. Writes a 12000 x 9000 24-bit BMP and an 8-bit RGB PNG of
vertical stripes whose shades change every 100 rows.
Usage: bench/view.py ROWPROFILE [DIR]"""
import json
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "view"))
import viewrun  # noqa: E402

W, H = 12000, 9000


def band_rows(y):
    """One row of the rows y to y + 99, as R, G, B bytes."""
    row = bytearray(3 * W)
    for x in range(W):
        level = ((x // 37) * 53 + (y // 100) * 101) % 256
        row[3 * x:3 * x + 3] = bytes((level, level ^ 0x55, 255 - level))
    return bytes(row)


def write_pictures(d):
    bmp, png = os.path.join(d, "big.bmp"), os.path.join(d, "big.png")
    bands = [band_rows(y) for y in range(0, H, 100)]
    if not os.path.exists(bmp):
        with open(bmp, "wb") as f:
            stride = (3 * W + 3) & ~3
            f.write(b"BM" + struct.pack("<IHHI", 54 + stride * H, 0, 0, 54))
            f.write(struct.pack("<IiiHHIIiiII", 40, W, -H, 1, 24, 0, stride * H, 0, 0, 0, 0))
            for y in range(H):
                rgb = bands[y // 100]
                bgr = bytearray(rgb)
                bgr[0::3], bgr[2::3] = rgb[2::3], rgb[0::3]
                f.write(bytes(bgr) + b"\0" * (stride - 3 * W))
    if not os.path.exists(png):
        z = zlib.compressobj(6)
        data = bytearray()
        for y in range(H):
            data += z.compress(b"\0" + bands[y // 100])
        data += z.flush()

        def chunk(kind, body):
            return struct.pack(">I", len(body)) + kind + body + struct.pack(">I",
                                                                           zlib.crc32(kind + body))
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 2, 0,
                                                                        0, 0)))
            f.write(chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))
    return [bmp, png]


def timed(f):
    start = time.perf_counter()
    result = f()
    return time.perf_counter() - start, result


def peak_memory(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) // 1024
    return 0


def main():
    viewrun.ROWPROFILE = os.path.abspath(sys.argv[1])
    d = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="rowprofile-view-bench-")
    pictures = write_pictures(d)
    queries = {"row 4500": {"row": 4500}, "column 6000": {"column": 6000},
               "line, width 5": {"line": "100,8900,11900,200", "width": 5}}
    print("| picture | command line, --row 4500 | first profile, row 4500 | kept after | "
          "then: " + " | ".join(queries) + " | picture shown | peak memory |")
    print("|---|---|---|---|" + "---|" * len(queries) + "---|---|")
    for path in pictures:
        name = os.path.basename(path)
        cli = statistics.median(timed(lambda: viewrun.cli_csv(
            ["--native", "--row", "4500", name], d))[0] for _ in range(3))
        server = viewrun.ViewServer([name], d)
        try:
            def profile(params):
                """The answer as it comes, read to its end but not parsed; asked as a browser
                asks, ready to take a compressed answer."""
                return server.get("/api/profile", dict(params, picture=0))[1]
            first, _ = timed(lambda: profile(queries["row 4500"]))
            started = time.perf_counter()
            while not json.loads(profile({"row": 0}))["kept"]:
                time.sleep(0.05)
            kept = time.perf_counter() - started + first
            repeated = [statistics.median(timed(lambda: profile(q))[0] for _ in range(10))
                        for q in queries.values()]
            # What the page asks for to show the picture: every 6th pixel of every 6th row.
            shown = statistics.median(timed(lambda: server.get(
                "/api/pixels", {"picture": 0, "step": 6}))[0] for _ in range(3))
            peak = peak_memory(server.process.pid)
        finally:
            server.stop()
        print("| %s | %.0f ms | %.0f ms | %.1f s | %s | %.0f ms | %d MiB |" % (
            name, 1000 * cli, 1000 * first, kept,
            " | ".join("%.1f ms" % (1000 * t) for t in repeated), 1000 * shown, peak))


if __name__ == "__main__":
    main()
