#!/usr/bin/python3
"""What `rowprofile --stripes` costs on the command line: beside printing the same profile, and
beside doing the same by hand with Pillow + scipy.signal.find_peaks + scipy.optimize.curve_fit.

  bench/stripes_cli.py [--rowprofile PATH] [--runs N] [--scipy-runs N] [--keep DIR]

Makes a 1000000 x 1 16-bit grey PNG holding 10^4 bright Gaussian stripes (sigma 2 to 6 samples,
one every 100 samples, on a dark ground with noise a hundredth of their height), then times, in processor seconds
(user + system of the child process, the median of the runs):
  - rowprofile --native --row 0 PICTURE            (the profile's CSV)
  - rowprofile --native --row 0 --stripes PICTURE  (its stripes' CSV)
  - /usr/bin/python3 running bench/stripes_vs_scipy.py's scipy_run on the picture: load with
    Pillow, find_peaks on the row and its negation, peak_widths, and a curve_fit of a Gaussian
    to each maximum and minimum and of a blurred step to each edge between them
and prints a CSV line of the figures and their ratios. Run it with Debian's /usr/bin/python3
(python3-numpy, python3-scipy, python3-pil).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROWPROFILE = os.path.join(HERE, '..', 'build', 'native', 'cli', 'rowprofile')

WIDTH, STRIPES = 1_000_000, 10_000


def make_picture(path, seed=1):
    rng = np.random.default_rng(seed)
    t = np.arange(WIDTH, dtype=float)
    x = np.full(WIDTH, 5000.0)
    spacing = WIDTH // STRIPES
    centres = spacing / 2 + spacing * np.arange(STRIPES) + rng.uniform(-10, 10, STRIPES)
    sigmas = rng.uniform(2, 6, STRIPES)
    for c, s in zip(centres, sigmas):
        lo, hi = int(c - 8 * s), int(c + 8 * s) + 1
        x[lo:hi] += 10000 * np.exp(-0.5 * ((t[lo:hi] - c) / s) ** 2)
    x += rng.normal(0, 100, WIDTH)
    samples = np.clip(np.rint(x), 0, 65535).astype('>u2').tobytes()

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', WIDTH, 1, 16, 0, 0, 0, 0))
    png += chunk(b'IDAT', zlib.compress(b'\0' + samples, 6))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def cpu_seconds(command):
    """Processor seconds (user + system) and wall seconds of one run, its output thrown away."""
    start = time.perf_counter()
    with open(os.devnull, 'wb') as sink:
        p = subprocess.Popen(command, stdout=sink, stderr=subprocess.PIPE)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        err = p.stderr.read().decode()
    if p.returncode != 0:
        sys.exit(f'{command} failed ({p.returncode}): {err}')
    return usage.ru_utime + usage.ru_stime, time.perf_counter() - start, err


def median(values):
    values = sorted(values)
    return values[len(values) // 2]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--rowprofile', default=ROWPROFILE)
    parser.add_argument('--runs', type=int, default=7)
    parser.add_argument('--scipy-runs', type=int, default=3)
    parser.add_argument('--keep', metavar='DIR', help='make the picture in DIR and keep it')
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp()
    os.makedirs(folder, exist_ok=True)
    picture = os.path.join(folder, 'stripes-1e6.png')
    make_picture(picture)

    profile = [args.rowprofile, '--native', '--row', '0', picture]
    stripes = [args.rowprofile, '--native', '--row', '0', '--stripes', picture]
    found = subprocess.run(stripes, capture_output=True, text=True, check=True)
    features = len(found.stdout.splitlines()) - 1
    fallbacks = found.stderr.strip()
    times = {'profile': [], 'stripes': []}
    for _ in range(args.runs):  # interleaved, so that a busy moment weighs on both alike
        times['profile'].append(cpu_seconds(profile)[0])
        times['stripes'].append(cpu_seconds(stripes)[0])
    scipy = [sys.executable, '-c',
             'import sys; sys.path.insert(0, sys.argv[1]); import stripes_vs_scipy as s; '
             'print(s.scipy_run(sys.argv[2]), file=sys.stderr)', HERE, picture]
    theirs = [cpu_seconds(scipy)[0] for _ in range(args.scipy_runs)]

    p, s, t = median(times['profile']), median(times['stripes']), median(theirs)
    print('features,profile_s,stripes_s,stripes_over_profile,pillow_scipy_s,scipy_over_stripes')
    print(f'{features},{p:.3f},{s:.3f},{s / p:.2f},{t:.2f},{t / s:.0f}')
    if fallbacks:
        print(fallbacks)
    if not args.keep:
        os.remove(picture)
        os.rmdir(folder)


if __name__ == '__main__':
    main()
