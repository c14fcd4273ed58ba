#!/usr/bin/env bash
# The ways a frame goes to kitty, in Debian's kitty on Mesa's software renderer, alone in an X
# server of its own (Xvfb) at its default size: per way, the bytes a frame and frames written a
# second (bench/terminal_relay.py), kitty's processor over SECONDS after the first 3 (from
# /proc, user and system time), and how often a 32 x 32 part of the picture changes on the
# screen meanwhile (morvale-screen-changes): the frames shown.
#
# - shared memory: morvale as it runs on kitty's machine;
# - held: morvale with a /dev/shm of its own (a private mount, as root), which kitty cannot
#   see, as over ssh: each distinct frame uploaded once, then placed;
# - direct: an earlier build's morvale (OLD), for the same run's baseline.
#
#   bench/kitty_ways.sh [BUILD [FPS [SECONDS [OLD]]]]   (build/release, 70.086, 5, none)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build/release}")
fps=${2:-70.086}
seconds=${3:-5}
old=${4:-}
scratch=$(mktemp -d /tmp/morvale-kitty-XXXXXX)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$scratch"' EXIT
relay=$(realpath bench/terminal_relay.py)
. bench/terminal_display.sh
ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
    local name=$1 morvale=$2 private=$3
    start_x_server
    local run=(python3 "$relay" "$scratch/stats" "$morvale" --terminal --fps "$fps")
    if [ "$private" = yes ]; then
        run=(unshare -m sh -c 'mount -t tmpfs none /dev/shm && exec "$@"' sh "${run[@]}")
    fi
    env -u COLORTERM LIBGL_ALWAYS_SOFTWARE=1 kitty --config NONE -o remember_window_size=no "${run[@]}" > /dev/null 2>&1 &
    local terminal=$!
    sleep 3
    local before shown after
    before=$(cpu_ticks "$terminal")
    shown=$("$build/morvale-screen-changes" 120 100 32 32 "$seconds")
    after=$(cpu_ticks "$terminal")
    end_terminal "$terminal"
    printf '%-14s %s; kitty %d%%; shown: %s\n' "$name" "$(tr "\n" " " < "$scratch/stats" 2>/dev/null || echo "no counts")" \
        "$(( (after - before) * 100 / ticks / seconds ))" "$shown"
}
[ -n "$old" ] && measure direct "$(realpath "$old")" no
measure "shared memory" "$build/morvale" no
measure held "$build/morvale" yes
