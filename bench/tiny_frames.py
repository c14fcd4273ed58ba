#!/usr/bin/env python3
"""A stream of tiny frames: a block of COLUMNS x ROWS cells at the top left of the terminal, a
new 24-bit colour each frame, in synchronized output, FPS a second (0: as fast as it takes them),
for 30 seconds or until a key. A few hundred bytes a frame: where a terminal shows these no faster than the
picture, its own repaint is the limit, not the bytes.

    bench/tiny_frames.py FPS COLUMNS ROWS
"""
import os
import select
import sys
import termios
import time
import tty as terminal

fps, columns, rows = float(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
tty = os.open('/dev/tty', os.O_RDWR)
saved = termios.tcgetattr(tty)
terminal.setcbreak(tty)
os.write(tty, b'\x1b[?1049h\x1b[?25l\x1b[2J')
start = time.monotonic()
n = 0
try:
    while time.monotonic() - start < 30:
        c = (n * 97) % 256
        lines = b''.join(b'\x1b[%d;1H\x1b[48;2;%d;%d;%dm%s' % (r + 1, c, 255 - c, (c * 3) % 256, b' ' * columns)
                         for r in range(rows))
        os.write(tty, b'\x1b[?2026h' + lines + b'\x1b[0m\x1b[?2026l')
        n += 1
        wait = start + n / fps - time.monotonic() if fps > 0 else 0
        if select.select([tty], [], [], max(wait, 0))[0]:
            break  # a key
finally:
    os.write(tty, b'\x1b[0m\x1b[?25h\x1b[?1049l')
    termios.tcsetattr(tty, termios.TCSANOW, saved)
