#!/usr/bin/python3
"""Makes assets/windows/morvale.ico, the Windows programs' icon, from assets/icons/NNxNN.png.

Every size there, smallest first, as the classic icon image that every Windows reads (and Wine
shows in its true colours): a 32-bit bottom-up DIB of the PNG's pixels, opaque, with an AND mask
of zeros. The bytes depend on nothing but those files.

Run with Debian's interpreter: /usr/bin/python3 assets/windows/make_ico.py [--out FILE]
"""

import argparse
import glob
import os
import struct

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def dib(image):
    size = image.width
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    rgb = image.convert("RGB").tobytes()
    rows = []
    for y in reversed(range(size)):
        row = rgb[3 * size * y:3 * size * (y + 1)]
        rows.append(b"".join(bytes((row[i + 2], row[i + 1], row[i], 255)) for i in range(0, len(row), 3)))
    mask_row = (size + 31) // 32 * 4
    return header + b"".join(rows) + bytes(mask_row * size)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "assets", "windows", "morvale.ico"))
    out = parser.parse_args().out
    paths = glob.glob(os.path.join(ROOT, "assets", "icons", "*x*.png"))
    images = sorted((Image.open(path) for path in paths), key=lambda image: image.width)
    data = [dib(image) for image in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    for image, bytes_ in zip(images, data):
        directory += struct.pack("<BBBBHHII", image.width % 256, image.height % 256, 0, 0, 1, 32, len(bytes_), offset)
        offset += len(bytes_)
    with open(out, "wb") as file:
        file.write(directory + b"".join(data))


if __name__ == "__main__":
    main()
