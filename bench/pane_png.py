#!/usr/bin/python3
"""A tmux pane as a picture, to look at what the terminal host draws.

    tmux capture-pane -p -e -N -t PANE | bench/pane_png.py out.png

Reads capture-pane's cells and colours (24-bit and 256-colour SGRs, the half and full blocks,
spaces) and writes each cell as a block of 4 x 8 pixels, its upper and lower half apart.
"""
import re
import sys

from PIL import Image

CELL_WIDTH, HALF_HEIGHT = 4, 4
DEFAULT_FG, DEFAULT_BG = (200, 200, 200), (0, 0, 0)
LEVELS = (0, 95, 135, 175, 215, 255)
BASIC = [(0, 0, 0), (205, 0, 0), (0, 205, 0), (205, 205, 0), (0, 0, 238), (205, 0, 205), (0, 205, 205),
         (229, 229, 229), (127, 127, 127), (255, 0, 0), (0, 255, 0), (255, 255, 0), (92, 92, 255),
         (255, 0, 255), (0, 255, 255), (255, 255, 255)]


def indexed(n):
    if n < 16:
        return BASIC[n]
    if n >= 232:
        return (8 + 10 * (n - 232),) * 3
    n -= 16
    return (LEVELS[n // 36], LEVELS[n // 6 % 6], LEVELS[n % 6])


def cells(text):
    rows = []
    fg, bg = DEFAULT_FG, DEFAULT_BG
    for line in text.split('\n'):
        row = []
        for token in re.findall(r'\x1b\[[0-9;:]*m|.', line):
            if token.startswith('\x1b['):
                p = [int(x) if x else 0 for x in re.split('[;:]', token[2:-1])] or [0]
                i = 0
                while i < len(p):
                    if p[i] == 0:
                        fg, bg = DEFAULT_FG, DEFAULT_BG
                    elif p[i] == 39:
                        fg = DEFAULT_FG
                    elif p[i] == 49:
                        bg = DEFAULT_BG
                    elif p[i] in (38, 48) and i + 1 < len(p) and p[i + 1] == 2:
                        colour = tuple(p[i + 2:i + 5])
                        fg, bg = (colour, bg) if p[i] == 38 else (fg, colour)
                        i += 4
                    elif p[i] in (38, 48) and i + 1 < len(p) and p[i + 1] == 5:
                        colour = indexed(p[i + 2])
                        fg, bg = (colour, bg) if p[i] == 38 else (fg, colour)
                        i += 2
                    i += 1
                continue
            if token == '\u2580':
                row.append((fg, bg))
            elif token == '\u2584':
                row.append((bg, fg))
            elif token == '\u2588':
                row.append((fg, fg))
            else:
                row.append((bg, bg))
        rows.append(row)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def main():
    rows = cells(sys.stdin.buffer.read().decode('utf-8', 'replace'))
    width = max(len(row) for row in rows)
    image = Image.new('RGB', (width * CELL_WIDTH, len(rows) * 2 * HALF_HEIGHT), DEFAULT_BG)
    for y, row in enumerate(rows):
        for x, (upper, lower) in enumerate(row):
            image.paste(upper, (x * CELL_WIDTH, 2 * y * HALF_HEIGHT, (x + 1) * CELL_WIDTH, (2 * y + 1) * HALF_HEIGHT))
            image.paste(lower, (x * CELL_WIDTH, (2 * y + 1) * HALF_HEIGHT, (x + 1) * CELL_WIDTH, (2 * y + 2) * HALF_HEIGHT))
    image.save(sys.argv[1])


if __name__ == '__main__':
    main()
