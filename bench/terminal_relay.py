#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal of its own between it and this terminal, passing every
byte both ways and the window size (in cells and pixels) on, and counts what the program
writes: bytes, and frames by the sequence each begins with; and the same for what comes once
3 seconds have passed since the first frame, where what a terminal keeps makes the first
frames dearer than the rest.

    bench/terminal_relay.py STATS PROGRAM [ARGUMENT]...   writes the counts to STATS
"""
import fcntl, os, select, sys, termios, time, tty

stats_path, program = sys.argv[1], sys.argv[2:]
outer = os.open('/dev/tty', os.O_RDWR)
size = fcntl.ioctl(outer, termios.TIOCGWINSZ, bytes(8))
saved = termios.tcgetattr(outer)
pid, inner = os.forkpty()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, size)
    os.execvp(program[0], program)
fcntl.ioctl(inner, termios.TIOCSWINSZ, size)
tty.setraw(outer)
starts = {'sixel': b'\x1bP0;1;0q', 'kitty': b'\x1b_Ga=T', 'cells': b'\x1b[?2026h'}
counts = dict.fromkeys(starts, 0)
written = 0
tail = b''
first = last = None
settled = None  # (frames, bytes) at 3 seconds
try:
    while True:
        ready, _, _ = select.select([outer, inner], [], [])
        if inner in ready:
            try:
                data = os.read(inner, 1 << 16)
            except OSError:
                break
            if not data:
                break
            os.write(outer, data)
            written += len(data)
            seen = tail + data
            for name, start in starts.items():
                # Only starts that end in the new bytes: the ones within the tail were counted.
                at = seen.find(start, max(0, len(tail) - len(start) + 1))
                while at >= 0:
                    counts[name] += 1
                    now = time.monotonic()
                    first = first or now
                    last = now
                    at = seen.find(start, at + 1)
                    if settled is None and now - first >= 3:
                        settled = (max(counts.values()), written)
            tail = seen[-16:]
        if outer in ready:
            os.write(inner, os.read(outer, 4096))
finally:
    termios.tcsetattr(outer, termios.TCSANOW, saved)
    os.waitpid(pid, 0)
frames = max(counts.values())
mode = max(counts, key=counts.get)
with open(stats_path, 'w') as out:
    rate = (frames - 1) / (last - first) if frames > 1 and last > first else 0
    out.write('%s: %d frames, %d bytes, %.0f bytes a frame, %.1f frames a second written\n'
              % (mode, frames, written, written / max(frames, 1), rate))
    if settled and frames > settled[0]:
        out.write('after 3 s: %d frames, %.0f bytes a frame\n'
                  % (frames - settled[0], (written - settled[1]) / (frames - settled[0])))
