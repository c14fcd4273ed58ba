#!/usr/bin/env bash
# What each terminal emulator makes of the picture: morvale --terminal in xterm, xterm as a
# VT340 with 256 colour registers, mlterm and kitty (on Mesa's software renderer), each alone in
# an X server of its own (Xvfb, no window manager), at 100 x 40 cells (kitty at its default
# size). Per terminal: the mode and bytes a frame and frames written a second, counted between
# the program and the terminal (bench/terminal_relay.py), and how often a 32 x 32 part of the
# picture changes on the screen over 5 seconds (morvale-screen-changes): the frames shown. Where
# weston is installed, foot too, in weston's window on the X server (the X11 backend), which
# then shows no more than weston passes on; its run ends after 10 seconds. Then the terminals
# built on VTE (gnome-terminal on a session bus of its own, xfce4-terminal, lxterminal,
# terminator), konsole and st, each with a configuration folder of the run's own.
#
# With "tiny", a stream of tiny frames (bench/tiny_frames.py, a block of 20 x 10 cells, a few
# hundred bytes a frame, at FPS) in place of the picture: a terminal that shows these no faster
# than the picture is held back by its own repaint, one that shows more by the picture's bytes.
#
#   bench/terminal_rates.sh [BUILD [FPS [tiny]]]   BUILD: build/release; FPS: morvale's --fps (70.086)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
fps=${2:-70.086}
program=("$build/morvale" --terminal --fps "$fps")
place=(120 100)
if [ "${3:-}" = tiny ]; then
    program=(python3 "$(realpath bench/tiny_frames.py)" "$fps" 20 10)
    place=(40 100)  # within the block, below the menu and tool bars
fi
scratch=$(mktemp -d /tmp/morvale-rates-XXXXXX)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$scratch"' EXIT
relay=$(realpath bench/terminal_relay.py)
. bench/terminal_display.sh
measure() {
    local name=$1
    shift
    start_x_server
    local compositor=
    if [ "$name" = foot ]; then
        export XDG_RUNTIME_DIR=$scratch
        weston --backend=x11-backend.so --socket=morvale-rates --width=1200 --height=900 > /dev/null 2>&1 &
        compositor=$!
        sleep 3
        env -u COLORTERM WAYLAND_DISPLAY=morvale-rates "$@" python3 "$relay" "$scratch/stats" \
            timeout 10 "${program[@]}" > /dev/null 2>&1 &
    else
        env -u COLORTERM LIBGL_ALWAYS_SOFTWARE=1 XDG_CONFIG_HOME="$scratch/config" "$@" python3 "$relay" "$scratch/stats" \
            "${program[@]}" > /dev/null 2>&1 &
    fi
    local terminal=$!
    sleep 3
    local shown
    if [ -n "$compositor" ]; then
        shown=$("$build/morvale-screen-changes" 400 320 32 32 5)  # within the picture in foot's window
        wait "$terminal" || true
        kill "$compositor"
    else
        shown=$("$build/morvale-screen-changes" "${place[@]}" 32 32 5)
    fi
    end_terminal "$terminal"
    printf '%-16s %s; shown: %s\n' "$name" "$(cat "$scratch/stats" 2>/dev/null || echo 'no counts')" "$shown"
}
measure xterm xterm -geometry 100x40 -e
measure "xterm -ti vt340" xterm -ti vt340 -xrm 'XTerm*numColorRegisters: 256' -geometry 100x40 -e
measure mlterm mlterm -g 100x40 -e
measure kitty kitty --config NONE -o remember_window_size=no
if command -v weston > /dev/null && command -v foot > /dev/null; then
    measure foot foot --window-size-chars=100x40
fi
measure gnome-terminal dbus-launch --exit-with-x11 gnome-terminal --wait --geometry 100x40 --
measure xfce4-terminal xfce4-terminal --disable-server --geometry 100x40 -x
measure lxterminal lxterminal --geometry=100x40 -e
measure terminator terminator --geometry=900x720 -x
measure konsole konsole -e
measure st stterm -g 100x40 -e
