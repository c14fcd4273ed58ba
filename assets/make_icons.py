#!/usr/bin/python3
"""Makes the window program's icons, assets/icons/NNxNN.png, from assets/face.png.

Each size below the face's is the face reduced with a Lanczos filter, 128 x 128 is the face
itself, and 256 x 256 the face with each pixel doubled, as the window shows it at twice its size
(a filter would only blur it). Saved as RGB without any metadata, so that the files depend on
nothing but face.png.

Run with Debian's interpreter: /usr/bin/python3 assets/make_icons.py [--out DIR]
"""

import argparse
import os

from PIL import Image

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = (16, 32, 48, 64, 128, 256)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(ROOT, "assets", "icons"))
    out = parser.parse_args().out
    os.makedirs(out, exist_ok=True)
    face = Image.open(os.path.join(ROOT, "assets", "face.png")).convert("RGB")
    face = Image.frombytes("RGB", face.size, face.tobytes())  # its pixels alone, no ICC profile
    for size in SIZES:
        if size == face.width:
            icon = face
        elif size > face.width:
            icon = face.resize((size, size), Image.NEAREST)
        else:
            icon = face.resize((size, size), Image.LANCZOS)
        icon.save(os.path.join(out, f"{size}x{size}.png"), optimize=True)


if __name__ == "__main__":
    main()
