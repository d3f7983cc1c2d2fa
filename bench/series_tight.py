#!/usr/bin/env python3
"""Runs a series of mixed pictures under tight resources and prints what each --jobs gave.

The pictures: BMP, PNG, TIFF and JPEG (the JPEGs through cjpeg, when it is installed), small
ones and wide ones whose --native row runs to 1.2 to 2 MB of lines (past the megabyte a waiting
picture holds in memory), and some that fail (missing, not a picture, cut short, a folder),
named COUNT times over in a list. Every run is `rowprofile --native --row 0 --files-from list`
with:
  - an open-file limit of 256 (RLIMIT_NOFILE),
  - $TMPDIR a 4 MiB tmpfs mounted for the run (as root; otherwise a folder, with a 4 MiB
    RLIMIT_FSIZE, which refuses any temporary file past 4 MiB, and the script says so),
  - a reader of standard output that pauses: 2 ms after every 256 KiB, and 300 ms once early on,
    so that the workers run ahead and the pictures waiting for their turn fill the budget.
For --jobs 1, 2, 8 and 64 it prints the wall time, the peak resident memory (/usr/bin/time's
maximum resident set size), the bytes of standard output and error, the exit status, and
whether both outputs are the same bytes as those of --jobs 1 with no limits at all.

Usage: bench/series_tight.py [--count 240] [--dir build/bench-tight]
                             [--rowprofile build/native/cli/rowprofile]
"""
import argparse
import hashlib
import os
import resource
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def level(x, y):
    return (x * 7 + y * 13 + (x * y) % 11) % 256


def bmp(path, w, h):
    pad = (4 - w * 3 % 4) % 4
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            v = level(x, y)
            row += bytes((v, 255 - v, v // 2))
        rows.append(bytes(row) + b"\0" * pad)
    data = b"".join(rows)
    header = b"BM" + struct.pack("<IHHI", 54 + len(data), 0, 0, 54)
    header += struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(header + data)


def png(path, w, h):
    raw = b"".join(b"\0" + bytes(level(x, y) for x in range(w)) for y in range(h))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tiff(path, w, h):
    """An uncompressed 8-bit grey TIFF, one strip."""
    data = b"".join(bytes(level(x, y) for x in range(w)) for y in range(h))
    tags = [(256, 4, w), (257, 4, h), (258, 3, 8), (259, 3, 1), (262, 3, 1), (273, 4, 0),
            (277, 3, 1), (278, 4, h), (279, 4, len(data))]
    ifd_size = 2 + 12 * len(tags) + 4
    offset = 8 + ifd_size
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(tags))
    for tag, kind, value in tags:
        if tag == 273:
            value = offset
        out += struct.pack("<HHI", tag, kind, 1)
        out += struct.pack("<HH", value, 0) if kind == 3 else struct.pack("<I", value)
    out += struct.pack("<I", 0)
    with open(path, "wb") as f:
        f.write(out + data)


def jpeg(path, w, h):
    if not shutil.which("cjpeg"):
        return False
    pgm = b"P5 %d %d 255\n" % (w, h) + b"".join(bytes(level(x, y) for x in range(w)) for y in range(h))
    with open(path, "wb") as f:
        subprocess.run(["cjpeg", "-quality", "90"], input=pgm, stdout=f, check=True)
    return True


def make_pictures(folder):
    os.makedirs(folder, exist_ok=True)
    names = []
    for i, (w, h) in enumerate([(400, 200), (64000, 2), (1000, 3), (100000, 1)]):
        bmp(os.path.join(folder, "b%d.bmp" % i), w, h)
        names.append("b%d.bmp" % i)
    for i, (w, h) in enumerate([(300, 20), (70000, 2), (90000, 1)]):
        png(os.path.join(folder, "p%d.png" % i), w, h)
        names.append("p%d.png" % i)
    for i, (w, h) in enumerate([(500, 10), (80000, 2)]):
        tiff(os.path.join(folder, "t%d.tif" % i), w, h)
        names.append("t%d.tif" % i)
    for i, (w, h) in enumerate([(640, 16), (60000, 8)]):
        if jpeg(os.path.join(folder, "j%d.jpg" % i), w, h):
            names.append("j%d.jpg" % i)
    with open(os.path.join(folder, "p1.png"), "rb") as f:
        whole = f.read()
    with open(os.path.join(folder, "cut.png"), "wb") as f:
        f.write(whole[:len(whole) // 2])
    with open(os.path.join(folder, "text.bmp"), "w") as f:
        f.write("not a picture, but long enough to be read as a header\n")
    os.makedirs(os.path.join(folder, "folder"), exist_ok=True)
    return names + ["cut.png", "text.bmp", "missing.bmp", "folder"]


def small_tmpdir(parent):
    """A 4 MiB tmpfs, or a folder when no tmpfs can be mounted: (path, mounted)."""
    path = tempfile.mkdtemp(dir=parent, prefix="tmpdir-")
    if os.geteuid() == 0:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", path],
                          stderr=subprocess.DEVNULL).returncode == 0:
            return path, True
    return path, False


def run(rowprofile, jobs, folder, tmpdir, mounted, limited):
    def limits():
        if limited:
            resource.setrlimit(resource.RLIMIT_NOFILE, (256, 256))
            if not mounted:
                resource.setrlimit(resource.RLIMIT_FSIZE, (4 << 20, resource.RLIM_INFINITY))

    env = dict(os.environ, TMPDIR=tmpdir if limited else os.environ.get("TMPDIR", "/tmp"))
    with tempfile.NamedTemporaryFile("r") as peak, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name, rowprofile,
                              "--native", "--row", "0", "--jobs", str(jobs), "--files-from", "list"],
                             cwd=folder, env=env, stdout=subprocess.PIPE, stderr=err,
                             preexec_fn=limits)
        h, size, since_pause, paused = hashlib.sha256(), 0, 0, False
        for block in iter(lambda: p.stdout.read(1 << 16), b""):
            h.update(block)
            size += len(block)
            since_pause += len(block)
            if limited and not paused and size > (1 << 20):
                time.sleep(0.3)
                paused = True
            if limited and since_pause >= 1 << 18:
                time.sleep(0.002)
                since_pause = 0
        status = p.wait()
        seconds = time.monotonic() - start
        err.seek(0)
        errors = err.read()
        return {"seconds": seconds, "peak": int(peak.read().split()[-1]), "status": status,
                "out": h.hexdigest(), "out_bytes": size,
                "err": hashlib.sha256(errors).hexdigest(), "err_lines": errors.count(b"\n")}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--count", type=int, default=240, help="names in the list")
    ap.add_argument("--dir", default=os.path.join(ROOT, "build", "bench-tight"))
    ap.add_argument("--rowprofile", default=os.path.join(ROOT, "build", "native", "cli", "rowprofile"))
    a = ap.parse_args()
    rowprofile = os.path.abspath(a.rowprofile)
    names = make_pictures(a.dir)
    with open(os.path.join(a.dir, "list"), "w") as f:
        for i in range(a.count):
            f.write(names[i * 7 % len(names)] + "\n")
    tmpdir, mounted = small_tmpdir(a.dir)
    try:
        print("%d names of %d pictures (%s); $TMPDIR: %s" % (
            a.count, len(names), " ".join(names),
            "a 4 MiB tmpfs" if mounted else "a folder, files limited to 4 MiB (RLIMIT_FSIZE)"))
        reference = run(rowprofile, 1, a.dir, tmpdir, mounted, False)
        print("reference, --jobs 1, no limits: %.2f s, peak %.1f MiB, %d bytes out, %d lines on "
              "standard error, status %d" % (reference["seconds"], reference["peak"] / 1024,
                                             reference["out_bytes"], reference["err_lines"],
                                             reference["status"]))
        print("%-8s %9s %12s %12s %7s %s" % ("--jobs", "seconds", "peak MiB", "bytes out",
                                            "status", "same as the reference"))
        same_all = True
        for jobs in (1, 2, 8, 64):
            r = run(rowprofile, jobs, a.dir, tmpdir, mounted, True)
            same = (r["out"], r["err"], r["status"]) == (reference["out"], reference["err"],
                                                         reference["status"])
            same_all = same_all and same
            print("%-8d %9.2f %12.1f %12d %7d %s" % (jobs, r["seconds"], r["peak"] / 1024,
                                                    r["out_bytes"], r["status"],
                                                    "yes" if same else "NO"))
        return 0 if same_all else 1
    finally:
        if mounted:
            subprocess.run(["umount", tmpdir])
        os.rmdir(tmpdir)


if __name__ == "__main__":
    sys.exit(main())
