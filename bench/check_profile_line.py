#!/usr/bin/python3
"""Checks rowprofile --native against scikit-image's profile_line (order=0) on random pictures.

Writes 24-bit BMP pictures of random colours, asks rowprofile for rows, columns and segments
(steep, shallow, reversed, single points, along edges) at several widths, and compares every
value with profile_line's mean over the same band, where the band lies inside the picture.
Needs python3-skimage and python3-pil. Usage: bench/check_profile_line.py [ROWPROFILE]
"""
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image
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


def band_inside(shape, src, dst, width):
    """Whether every sample of the band lies inside the picture (profile_line counts the others
    as cval, rowprofile leaves them out)."""
    rows = profile_line(np.zeros(shape), src, dst, linewidth=width, order=0, mode="constant",
                        cval=1.0, reduce_func=None)
    return not np.any(rows)


def main():
    rng = random.Random(15)
    failures = checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for w, h in [(37, 23), (64, 64), (5, 90)]:
            pixels = np.array([[rng.randrange(256) for _ in range(3 * w)] for _ in range(h)],
                              dtype=np.uint8).reshape(h, w, 3)
            path = os.path.join(tmp, "p.bmp")
            Image.fromarray(pixels, "RGB").save(path)
            cases = []
            for width in [1, 2, 3, 4, 10]:
                cases.append((["--row", str(h // 2)], (h // 2, 0), (h // 2, w - 1), width))
                cases.append((["--column", str(w // 3)], (0, w // 3), (h - 1, w // 3), width))
                for _ in range(12):
                    x0, x1 = rng.randrange(w), rng.randrange(w)
                    y0, y1 = rng.randrange(h), rng.randrange(h)
                    cases.append((["--line", "%d,%d,%d,%d" % (x0, y0, x1, y1)], (y0, x0),
                                  (y1, x1), width))
                cases.append((["--line", "3,4,3,4"], (4, 3), (4, 3), width))
                cases.append((["--line", "%d,0,0,%d" % (w - 1, h - 1)], (0, w - 1), (h - 1, 0),
                               width))
            for channel, index in [("red", 0), ("green", 1), ("blue", 2), ("mean", None)]:
                for args, src, dst, width in cases:
                    if not band_inside((h, w), src, dst, width):
                        continue
                    image = pixels[..., index] if index is not None else pixels.astype(float)
                    want = profile_line(image, src, dst, linewidth=width, order=0,
                                        mode="constant")
                    if index is None:
                        want = want.mean(axis=1)
                    got = run(args + ["--width", str(width), "--channel", channel, path])
                    checked += 1
                    if len(got) != len(want) or not np.allclose(got, want, rtol=0, atol=1e-9):
                        failures += 1
                        print("DIFFERENT: %dx%d %s --width %d --channel %s" %
                              (w, h, " ".join(args), width, channel))
    print("%d profiles checked, %d different" % (checked, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
