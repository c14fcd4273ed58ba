#!/usr/bin/python3
"""Turns assets/face.png into the built-in picture: src/picture/texture.cpp and palette.cpp.

The 254 free palette entries are chosen by k-means in CIELAB, seeded by a median cut, then
refined against the colours a 6-bit DAC actually shows, so that the mean CIELAB difference
(1976) between face.png and the picture on screen stays small.

Run with Debian's interpreter: /usr/bin/python3 assets/make_picture.py [--out DIR] [--report]

The output must not depend on the machine: no random numbers, no BLAS, no reductions whose
order numpy may change; distances are plain element-wise arithmetic and sums are bincount.
"""

import argparse
import math
import os
import sys

import numpy as np
from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZE = 128
FREE = 254  # entries 1..254; 0 is black and 255 is white
MAX_ROUNDS = 200

# sRGB primaries, D65 white; the white point is the rows' sums so that white has a = b = 0.
RGB_TO_XYZ = ((0.4124564, 0.3575761, 0.1804375),
              (0.2126729, 0.7151522, 0.0721750),
              (0.0193339, 0.1191920, 0.9503041))
XYZ_TO_RGB = ((3.2404542, -1.5371385, -0.4985314),
              (-0.9692660, 1.8760108, 0.0415560),
              (0.0556434, -0.2040259, 1.0572252))
WHITE = tuple(sum(row) for row in RGB_TO_XYZ)
EPS = (6 / 29) ** 3


def decode(v):
    c = v / 255
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


LINEAR = [decode(v) for v in range(256)]
DAC = [(v << 2) | (v >> 4) for v in range(64)]


def lab_of(rgb):
    """CIELAB of one 8-bit sRGB colour."""
    lin = [LINEAR[c] for c in rgb]
    f = []
    for row, white in zip(RGB_TO_XYZ, WHITE):
        t = (row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2]) / white
        f.append(math.cbrt(t) if t > EPS else t / (3 * (6 / 29) ** 2) + 4 / 29)
    return (116 * f[1] - 16, 500 * (f[0] - f[1]), 200 * (f[1] - f[2]))


def rgb_of(lab):
    """8-bit sRGB (unrounded, unclipped) of one CIELAB colour."""
    fy = (lab[0] + 16) / 116
    xyz = []
    for f, white in zip((fy + lab[1] / 500, fy, fy - lab[2] / 200), WHITE):
        xyz.append(white * (f ** 3 if f > 6 / 29 else 3 * (6 / 29) ** 2 * (f - 4 / 29)))
    out = []
    for row in XYZ_TO_RGB:
        c = min(max(row[0] * xyz[0] + row[1] * xyz[1] + row[2] * xyz[2], 0.0), 1.0)
        out.append(255 * (12.92 * c if c <= 0.0031308 else 1.055 * c ** (1 / 2.4) - 0.055))
    return out


SIX_LAB = {}


def six_lab(six):
    """CIELAB of the colours an array of 6-bit entries shows, as an (n, 3) array."""
    out = np.empty((len(six), 3))
    for i, entry in enumerate(six.tolist()):
        key = tuple(entry)
        if key not in SIX_LAB:
            SIX_LAB[key] = lab_of([DAC[c] for c in key])
        out[i] = SIX_LAB[key]
    return out


def to_six(rgb):
    return [min(max(int(math.floor(c * 63 / 255 + 0.5)), 0), 63) for c in rgb]


def distances(points, centres):
    """Squared CIELAB distances, points down, centres across."""
    d = points[:, None, 0] - centres[None, :, 0]
    squares = d * d
    for axis in (1, 2):
        d = points[:, None, axis] - centres[None, :, axis]
        squares = squares + d * d
    return squares


def nearest(points, centres):
    d = distances(points, centres)
    which = d.argmin(axis=1)
    return which, d[np.arange(len(points)), which]


def weighted_means(points, weights, which, k):
    mass = np.bincount(which, weights=weights, minlength=k)
    means = np.empty((k, 3))
    for axis in range(3):
        means[:, axis] = np.bincount(which, weights=weights * points[:, axis], minlength=k)
    return means, mass


def total(values):
    """An exactly rounded sum, whatever order numpy would add in."""
    return math.fsum(values.tolist())


def spread(points, weights, box):
    p, w = points[box], weights[box]
    mean = [total(w * p[:, a]) / total(w) for a in range(3)]
    return [total(w * (p[:, a] - mean[a]) ** 2) for a in range(3)]


def median_cut(points, weights, k):
    """Splits the box with the largest weighted squared spread at its weighted median."""
    boxes = [np.arange(len(points))]
    spreads = [spread(points, weights, boxes[0])]
    while len(boxes) < k:
        best = max(range(len(boxes)), key=lambda i: (sum(spreads[i]), -i))
        box = boxes[best]
        axis = max(range(3), key=lambda a: (spreads[best][a], -a))
        order = box[np.argsort(points[box, axis], kind="stable")]
        cumulative = np.cumsum(weights[order])
        cut = int(np.searchsorted(cumulative, cumulative[-1] / 2))
        cut = min(max(cut, 1), len(order) - 1)
        halves = [order[:cut], order[cut:]]
        boxes[best:best + 1] = halves
        spreads[best:best + 1] = [spread(points, weights, half) for half in halves]
    which = np.empty(len(points), dtype=np.int64)
    for i, box in enumerate(boxes):
        which[box] = i
    means, mass = weighted_means(points, weights, which, len(boxes))
    return means / mass[:, None]


def k_means(points, weights, centres):
    """Lloyd's iterations; an emptied centre moves to the worst-served colour."""
    which = None
    for _ in range(MAX_ROUNDS):
        new, d = nearest(points, centres)
        if which is not None and np.array_equal(new, which):
            break
        which = new
        means, mass = weighted_means(points, weights, which, len(centres))
        for i in np.flatnonzero(mass == 0).tolist():
            worst = int(np.argmax(weights * d))
            means[i], mass[i], d[worst] = points[worst], 1.0, 0.0
        centres = means / mass[:, None]
    return centres


OFFSETS = np.array([(r, g, b) for r in (0, -1, 1) for g in (0, -1, 1) for b in (0, -1, 1)])


def refine_six(points, weights, rgb, six):
    """Alternates nearest-entry assignment with moving each entry to the 6-bit neighbour that
    lowers its pixels' summed difference; neither step can raise the mean, so it settles."""
    black = np.zeros((1, 3))
    for _ in range(MAX_ROUNDS):
        which, d = nearest(points, np.vstack([black, six_lab(six)]))
        delta = np.sqrt(d)
        mass = np.bincount(which, weights=weights, minlength=FREE + 1)[1:]
        mine = which > 0
        owner = which[mine] - 1
        costs = np.empty((FREE, len(OFFSETS)))
        for j, offset in enumerate(OFFSETS):
            moved = np.clip(six + offset, 0, 63)
            lab = six_lab(moved)[owner]
            e = points[mine] - lab
            e = np.sqrt(e[:, 0] * e[:, 0] + e[:, 1] * e[:, 1] + e[:, 2] * e[:, 2])
            costs[:, j] = np.bincount(owner, weights=weights[mine] * e, minlength=FREE)
        new = np.clip(six + OFFSETS[costs.argmin(axis=1)], 0, 63)
        for i in np.flatnonzero(mass == 0).tolist():
            worst = int(np.argmax(weights * delta))
            new[i], delta[worst] = to_six(rgb[worst]), 0.0
        if np.array_equal(new, six):
            break
        six = new
    return six


def order_runs(six):
    """Runs of like hue, each from dark to light: greys first, then by hue angle."""
    labs = six_lab(six)
    keys = []
    for i, (lightness, a, b) in enumerate(labs.tolist()):
        chroma = math.hypot(a, b)
        hue = math.degrees(math.atan2(b, a)) % 360
        if chroma < 8:
            run = 0
        elif hue < 50 or hue >= 300:
            run = 1  # reds, pinks and purples
        elif hue < 70:
            run = 2  # oranges: skin
        else:
            run = 3  # yellows: hair
        keys.append((run, lightness, i))
    return [i for _, _, i in sorted(keys)]


def quantise(pixels):
    """Palette (256 x 3, 6-bit) and texture (16384 indices) for an (n, 3) array of 8-bit RGB."""
    rgb, inverse, counts = np.unique(pixels, axis=0, return_inverse=True, return_counts=True)
    inverse = inverse.reshape(-1)
    if len(rgb) < FREE:
        sys.exit("face.png has only %d colours: nothing to reduce" % len(rgb))
    points = np.array([lab_of(c) for c in rgb.tolist()])
    weights = counts.astype(np.float64)
    centres = k_means(points, weights, median_cut(points, weights, FREE))
    six = np.array([to_six(rgb_of(c)) for c in centres.tolist()], dtype=np.int64)
    six = refine_six(points, weights, rgb, six)
    order = order_runs(six)
    palette = np.zeros((256, 3), dtype=np.int64)
    palette[1:FREE + 1] = six[order]
    palette[255] = 63
    which, _ = nearest(points, six_lab(palette[:255]))
    return palette, which[inverse]


def mean_delta(pixels, colours):
    """Mean CIELAB difference between 8-bit pixels and the 8-bit colours shown for them."""
    total = 0.0
    for p, c in zip(pixels.tolist(), colours.tolist()):
        total += math.dist(lab_of(p), lab_of(c))
    return total / len(pixels)


def shown(palette, texture):
    return np.array(DAC)[palette[texture]]


def median_cut_reference(image):
    """Pillow's median cut to 254 colours, rounded to 6 bits: the figure to beat."""
    reduced = image.quantize(FREE, method=Image.Quantize.MEDIANCUT)
    colours = np.array(reduced.getpalette()[:FREE * 3]).reshape(-1, 3)
    six = np.array([to_six(c) for c in colours.tolist()], dtype=np.int64)
    return six, np.asarray(reduced, dtype=np.int64).reshape(-1)


def write_table(path, declaration, values, per_line):
    lines = ["// Generated by assets/make_picture.py from assets/face.png; run it again to change.",
             '#include "picture/picture.h"', "", declaration + " = {"]
    for start in range(0, len(values), per_line):
        lines.append("    " + " ".join("%d," % v for v in values[start:start + per_line]))
    lines.append("};")
    with open(path, "w", encoding="ascii", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "src", "picture"),
                        help="directory for texture.cpp and palette.cpp")
    parser.add_argument("--report", action="store_true",
                        help="print the mean CIELAB difference of median cut and of the result")
    args = parser.parse_args()

    image = Image.open(os.path.join(ROOT, "assets", "face.png")).convert("RGB")
    if image.size != (SIZE, SIZE):
        sys.exit("face.png must be %d x %d, not %d x %d" % ((SIZE, SIZE) + image.size))
    pixels = np.asarray(image, dtype=np.int64).reshape(-1, 3)
    palette, texture = quantise(pixels)

    os.makedirs(args.out, exist_ok=True)
    write_table(os.path.join(args.out, "texture.cpp"),
                "const unsigned char texture[128 * 128]", texture.tolist(), 16)
    write_table(os.path.join(args.out, "palette.cpp"),
                "const unsigned char palette[256 * 3]", palette.reshape(-1).tolist(), 12)

    if args.report:
        six, indices = median_cut_reference(image)
        print("median cut, 254 colours: mean dE %.3f" % mean_delta(pixels, shown(six, indices)))
        print("this picture, %d indices: mean dE %.3f"
              % (len(np.unique(texture)), mean_delta(pixels, shown(palette, texture))))


if __name__ == "__main__":
    main()
