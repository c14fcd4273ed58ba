#!/usr/bin/env bash
# Pictures of what the terminal host shows: morvale --terminal in a detached 100 x 40 tmux pane,
# one frame a second, captured after the first frame in 24-bit and in 256 colours.
#
#   bench/terminal_look.sh [MORVALE [PREFIX]]   writes PREFIX-24bit.png and PREFIX-256.png
set -euo pipefail
cd "$(dirname "$0")/.."
morvale=$(realpath "${1:-build/release/morvale}")
prefix=${2:-/tmp/morvale-pane}
socket="morvale-look-$$"
scratch=$(mktemp -d /tmp/morvale-look-XXXXXX)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
printf 'set -g status off\nset -g exit-empty off\n' > "$scratch/tmux.conf"
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }
for colour in 24bit 256; do
    value=truecolor
    [ "$colour" = 256 ] && value=
    tmux_ new-session -d -s run -x 100 -y 40 -e COLORTERM=$value -e TERM=tmux-256color "$(printf %q "$morvale") --terminal --fps 1"
    sleep 0.6
    tmux_ capture-pane -p -e -N -t run | bench/pane_png.py "$prefix-$colour.png"
    tmux_ send-keys -t run q
    sleep 0.3
    tmux_ kill-session -t run 2>/dev/null || true
done
echo "$prefix-24bit.png $prefix-256.png"
