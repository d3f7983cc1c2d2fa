#!/usr/bin/env python3
"""The stripes' maxima and minima against scipy.signal on random profiles, and the cost of a run
against doing the same with Pillow and scipy.

  bench/stripes_vs_scipy.py [--find-stripes PATH] [--profiles N] [--seed S]
  bench/stripes_vs_scipy.py --speed PICTURE [--stripes-run PATH]
  bench/stripes_vs_scipy.py --make PICTURE

The first form makes N random profiles of many kinds (noise, random walks, stripes on noise,
small whole numbers full of plateaus, very short ones), runs find_stripes on each with a
threshold P, and checks that its maxima and minima are exactly the peaks of
find_peaks(x, prominence=P) and find_peaks(-x, prominence=P), with the prominences of
peak_prominences and the widths of peak_widths(rel_height=0.5). Any difference is printed and
the exit status is 1.

The second times, on a picture one row high, bench/stripes_run (load, sample the row, find the
stripes, print them) against Pillow + find_peaks + peak_widths + curve_fit of a Gaussian to each
maximum and minimum and of a blurred step to each edge, in processor seconds.

The third writes the picture the speed figures use: a 16-bit PNG 10^6 x 1 pixels of 10^4
Gaussian stripes (sigma 3, one every 100 pixels, amplitude 20000 on 10000) with white noise of
200.
"""
import argparse
import math
import os
import subprocess
import sys
import time

import numpy as np
from scipy import signal

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.join(HERE, '..', 'build', 'native', 'bench')


def random_profile(rng, kind):
    n = int(rng.choice([3, 4, 5, 8, 20, 100, 500, 2000]))
    if kind == 'noise':
        return rng.normal(0, 1, n)
    if kind == 'walk':
        return np.cumsum(rng.normal(0, 1, n))
    if kind == 'plateaus':
        return rng.integers(0, 4, n).astype(float)
    if kind == 'runs':  # long plateaus: each level held for a few samples
        return np.repeat(rng.integers(0, 6, n), rng.integers(1, 5, n))[:n].astype(float)
    t = np.arange(n)
    x = rng.normal(0, 0.05, n)
    for _ in range(max(1, n // 40)):
        x += rng.uniform(-1, 1) * np.exp(-0.5 * ((t - rng.uniform(0, n)) / rng.uniform(0.7, 8)) ** 2)
    return np.round(x * 1000) if rng.random() < 0.5 else x


def run_ours(find_stripes, x, p):
    text = '\n'.join(repr(float(v)) for v in x) + '\n'
    out = subprocess.run([find_stripes, '--prominence', repr(p)], input=text, capture_output=True,
                         text=True, check=True).stdout
    rows = [line.split(',') for line in out.splitlines()[1:]]
    return [(r[0], int(r[1]), float(r[4]), float(r[5])) for r in rows]


def expected(x, p):
    features = []
    for kind, y in (('max', x), ('min', -x)):
        peaks, props = signal.find_peaks(y, prominence=p)
        if len(peaks) == 0:
            continue
        widths = signal.peak_widths(y, peaks, rel_height=0.5, prominence_data=(
            props['prominences'], props['left_bases'], props['right_bases']))[0]
        for i, prom, w in zip(peaks, props['prominences'], widths):
            features.append((kind, int(i), float(prom), float(w)))
    return features


def compare(args):
    rng = np.random.default_rng(args.seed)
    kinds = ['noise', 'walk', 'plateaus', 'runs', 'stripes']
    profiles = peaks = 0
    faults = []
    for case in range(args.profiles):
        kind = kinds[case % len(kinds)]
        x = random_profile(rng, kind)
        spread = float(np.ptp(x)) if len(x) else 0.0
        p = float(rng.choice([0.0, 0.05, 0.2, 0.5])) * spread
        ours = sorted(f for f in run_ours(args.find_stripes, x, p) if f[0] in ('max', 'min'))
        theirs = sorted(expected(x, p))
        profiles += 1
        peaks += len(theirs)
        same = [(a[0], a[1]) for a in ours] == [(b[0], b[1]) for b in theirs] and all(
            math.isclose(a[2], b[2], rel_tol=1e-12, abs_tol=1e-12) and
            math.isclose(a[3], b[3], rel_tol=1e-9, abs_tol=1e-9) for a, b in zip(ours, theirs))
        if not same:
            faults.append((case, kind, len(x), p, ours, theirs))
    print(f'profiles,extrema,differing\n{profiles},{peaks},{len(faults)}')
    for case, kind, n, p, ours, theirs in faults[:5]:
        print(f'case {case} ({kind}, {n} samples, P {p}):\n  ours   {ours}\n  scipy  {theirs}',
              file=sys.stderr)
    return 1 if faults else 0


def gaussian(t, c, a, mu, s):
    return c + a * np.exp(-0.5 * ((t - mu) / s) ** 2)


def step(t, c, a, mu, s):
    from scipy.special import erf
    return c + a * 0.5 * (1 + erf((t - mu) / (s * math.sqrt(2))))


def scipy_run(path):
    """What a user would write: load, find the extrema, fit each, fit each edge between them."""
    from PIL import Image
    from scipy.optimize import curve_fit
    x = np.asarray(Image.open(path), dtype=float)[0]
    noise = 1.4826 * np.median(np.abs(np.diff(x) - np.median(np.diff(x)))) / math.sqrt(2)
    p = 2 * math.sqrt(2 * math.log(len(x))) * noise
    t = np.arange(len(x), dtype=float)
    chain = [(0, x[0])]
    fits = failed = 0
    for sign in (1, -1):
        y = sign * x
        peaks, props = signal.find_peaks(y, prominence=p)
        widths = signal.peak_widths(y, peaks, rel_height=0.5, prominence_data=(
            props['prominences'], props['left_bases'], props['right_bases']))[0]
        for i, prom, w in zip(peaks, props['prominences'], widths):
            chain.append((i, x[i]))
            s = max(w / 2.3548, 0.5)
            lo, hi = max(0, int(i - 5 * s)), min(len(x), int(i + 5 * s) + 1)
            try:
                curve_fit(gaussian, t[lo:hi], y[lo:hi], p0=(y[i] - prom, prom, i, s))
                fits += 1
            except (RuntimeError, TypeError, ValueError):
                failed += 1
    chain.append((len(x) - 1, x[-1]))
    chain.sort()
    for (i, a), (j, b) in zip(chain, chain[1:]):
        if abs(b - a) < p or b == a:
            continue
        try:
            curve_fit(step, t[i:j + 1], x[i:j + 1], p0=(a, b - a, (i + j) / 2, max((j - i) / 8, 0.5)))
            fits += 1
        except (RuntimeError, TypeError, ValueError):
            failed += 1
    return fits, failed


def speed(args):
    start = time.process_time()
    fits, failed = scipy_run(args.speed)
    theirs = time.process_time() - start
    out = subprocess.run([args.stripes_run, args.speed], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    fields = dict(zip(out[0].split(','), out[1].split(',')))
    ours = float(fields['stripes_s'])
    print('features,ours_s,pillow_scipy_s,scipy_fits_failed,times_faster')
    print(f"{fields['features']},{ours:.3f},{theirs:.3f},{failed},{theirs / ours:.0f}")
    return 0


def make_picture(path):
    import struct
    import zlib
    rng = np.random.default_rng(5)
    t = np.arange(10**6)
    centre = t // 100 * 100 + 50.3
    x = 10000 + 20000 * np.exp(-0.5 * ((t - centre) / 3) ** 2) + rng.normal(0, 200, t.size)
    row = np.clip(np.round(x), 0, 65535).astype('>u2').tobytes()

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', t.size, 1, 16, 0, 0, 0, 0)) +
                chunk(b'IDAT', zlib.compress(b'\x00' + row, 6)) + chunk(b'IEND', b''))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--find-stripes', default=os.path.join(BUILD, 'find_stripes'))
    parser.add_argument('--stripes-run', default=os.path.join(BUILD, 'stripes_run'))
    parser.add_argument('--profiles', type=int, default=500)
    parser.add_argument('--seed', type=int, default=25)
    parser.add_argument('--speed', metavar='PICTURE')
    parser.add_argument('--make', metavar='PICTURE')
    args = parser.parse_args()
    if args.make:
        sys.exit(make_picture(args.make))
    sys.exit(speed(args) if args.speed else compare(args))


if __name__ == '__main__':
    main()
