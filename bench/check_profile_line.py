#!/usr/bin/python3
"""Checks rowprofile --native against scikit-image's profile_line (order=0) on random pictures.

Writes 24-bit BMP pictures of random colours, asks rowprofile for rows, columns and segments
(steep, shallow, reversed, single points, along edges) at several widths, and compares every
value with profile_line's over the same band. Samples outside the picture are left out of
rowprofile's means; profile_line counts them as cval, so it is given NaN there and the mean
that leaves out NaNs.

rowprofile takes the angle, its sine and cosine and the length from the C library. NumPy may
use its own (with AVX-512, ones that differ from the C library's by an ulp now and then), and
where a band's point lies on a half pixel that ulp decides which pixel is nearest. So the
comparison is made three times: with profile_line as it is, with profile_line given the C
library's functions, and with those and its points that lie within a hair of a half pixel put on
the half, as rowprofile finds exact ties (which round up, where floating point may put them an ulp
below); the third must agree everywhere. Pictures one pixel high or wide are among them: a column
of one is the single point down it.
Needs python3-skimage and python3-pil. Usage: bench/check_profile_line.py [ROWPROFILE]
"""
import os
import random
import subprocess
import sys
import tempfile

import math
import types

import numpy as np
from PIL import Image
import skimage.measure.profile as skprofile
from skimage.measure import profile_line

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROWPROFILE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "native", "cli",
                                                                 "rowprofile")


def run(args):
    out = subprocess.run([ROWPROFILE, "--native"] + args, capture_output=True, text=True)
    if out.returncode != 0:
        raise SystemExit("rowprofile %s: %s" % (" ".join(args), out.stderr))
    lines = out.stdout.splitlines()[1:]
    return [float(line.split(",")[-1]) for line in lines]


def with_c_library_trigonometry():
    """profile_line's module, its NumPy given the C library's trigonometry for scalars."""
    shim = types.SimpleNamespace(**{k: getattr(np, k) for k in dir(np) if not k.startswith("__")})
    shim.sin = lambda v: np.float64(math.sin(v))
    shim.cos = lambda v: np.float64(math.cos(v))
    shim.arctan2 = lambda y, x: np.float64(math.atan2(y, x))
    shim.hypot = lambda x, y: np.float64(math.hypot(x, y))
    skprofile.np = shim


def with_exact_ties():
    """profile_line's points, those within a hair of a half pixel put on the half: what
    rowprofile does at exact ties (a half rounds up), where floating point may fall an ulp
    below. With random whole end points nothing else lies that close to a half."""
    coordinates = skprofile._line_profile_coordinates

    def snapped(src, dst, linewidth=1):
        c = coordinates(src, dst, linewidth=linewidth)
        half = np.floor(c) + 0.5
        return np.where(np.abs(c - half) <= 1e-9 * (1 + np.abs(c)), half, c)
    skprofile._line_profile_coordinates = snapped


def main():
    numpy_failures = compare()
    with_c_library_trigonometry()
    c_failures = compare()
    with_exact_ties()
    failures = compare()
    print("with NumPy's own trigonometry: %d different; with the C library's: %d different; "
          "with exact ties as well: %d different" % (numpy_failures, c_failures, failures))
    return 1 if failures else 0


def compare():
    rng = random.Random(15)
    failures = checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for w, h in [(37, 23), (64, 64), (5, 90), (37, 1), (1, 23)]:
            pixels = np.array([[rng.randrange(256) for _ in range(3 * w)] for _ in range(h)],
                              dtype=np.uint8).reshape(h, w, 3)
            path = os.path.join(tmp, "p.bmp")
            Image.fromarray(pixels, "RGB").save(path)
            cases = []
            for width in [1, 2, 3, 4, 10, 31]:
                cases.append((["--row", str(h // 2)], (h // 2, 0), (h // 2, w - 1), width))
                cases.append((["--column", str(w // 3)], (0, w // 3), (h - 1, w // 3), width))
                for _ in range(12):
                    x0, x1 = rng.randrange(w), rng.randrange(w)
                    y0, y1 = rng.randrange(h), rng.randrange(h)
                    cases.append((["--line", "%d,%d,%d,%d" % (x0, y0, x1, y1)], (y0, x0),
                                  (y1, x1), width))
                px, py = min(3, w - 1), min(4, h - 1)
                cases.append((["--line", "%d,%d,%d,%d" % (px, py, px, py)], (py, px), (py, px),
                              width))
                cases.append((["--line", "%d,0,0,%d" % (w - 1, h - 1)], (0, w - 1), (h - 1, 0),
                               width))
            for channel, index in [("red", 0), ("green", 1), ("blue", 2), ("mean", None)]:
                for args, src, dst, width in cases:
                    image = pixels.astype(float)
                    if index is not None:
                        image = image[..., index]
                    else:
                        image = image.mean(axis=2)
                    want = profile_line(image, src, dst, linewidth=width, order=0,
                                        mode="constant", cval=np.nan, reduce_func=np.nanmean)
                    got = run(args + ["--width", str(width), "--channel", channel, path])
                    checked += 1
                    if len(got) != len(want) or not np.allclose(got, want, rtol=0, atol=1e-9):
                        failures += 1
                        print("DIFFERENT: %dx%d %s --width %d --channel %s" %
                              (w, h, " ".join(args), width, channel))
    print("%d profiles checked, %d different" % (checked, failures))
    return failures


if __name__ == "__main__":
    sys.exit(main())
