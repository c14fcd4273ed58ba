#!/usr/bin/env bash
# What the terminal picture costs on a real terminal: morvale --terminal in a detached tmux pane
# of 100 x 40 and of 200 x 60, its output recorded by script(1), in 24-bit and in 256 colours.
# Frames are counted by the synchronized-output mark that starts each one; the rate is over the
# last SECONDS of the run, after a second to settle. Then morvale-terminal-check gives the bytes
# per frame and the colour error over one cycle of the loop without a terminal.
#
#   bench/terminal_bytes.sh [MORVALE [SECONDS [OPTIONS]]]   (build/release/morvale, 5 seconds)
#
# OPTIONS go to morvale: "--fps 0" shows how fast tmux can take the frames unpaced.
# Give another build's morvale (say, an earlier commit's) to compare; the check beside it in
# the same folder is used when it is there.
set -euo pipefail
cd "$(dirname "$0")/.."
morvale=$(realpath "${1:-build/release/morvale}")
seconds=${2:-5}
options=${3:-}
check="$(dirname "$morvale")/morvale-terminal-check"
scratch=$(mktemp -d /tmp/morvale-bytes-XXXXXX)
socket="morvale-bytes-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$scratch"' EXIT
printf 'set -g status off\nset -g exit-empty off\n' > "$scratch/tmux.conf"
tmux_() { tmux -L "$socket" -f "$scratch/tmux.conf" "$@"; }

frames_in() { { grep -aoF $'\e[?2026h' "$1" || true; } | wc -l; }  # 0 where none came

for size in 100x40 200x60; do
    width=${size%x*} height=${size#*x}
    for colour in truecolor 256; do
        record="$scratch/$size-$colour"
        environment=(-e COLORTERM=truecolor)
        [ "$colour" = 256 ] && environment=(-e COLORTERM=)
        # Quoted for the pane's shell, whatever the paths hold; the options are meant as words.
        run=$(printf '%q --terminal %s' "$morvale" "$options")
        pane=$(printf 'script -q -f -c %q %q; touch %q; exec sleep 3600' "$run" "$record" "$record.done")
        tmux_ new-session -d -s run -x "$width" -y "$height" "${environment[@]}" -e TERM=tmux-256color "$pane"
        sleep 1
        cp "$record" "$record.start"
        sleep "$seconds"
        cp "$record" "$record.end"
        tmux_ send-keys -t run q
        for _ in $(seq 100); do [ -e "$record.done" ] && break; sleep 0.1; done
        tmux_ kill-session -t run
        start_frames=$(frames_in "$record.start") end_frames=$(frames_in "$record.end")
        start_bytes=$(stat -c %s "$record.start") end_bytes=$(stat -c %s "$record.end")
        frames=$((end_frames - start_frames))
        label=$([ "$colour" = 256 ] && echo "256 colours" || echo "24-bit")
        if [ "$frames" -gt 0 ]; then
            awk -v s="$size" -v c="$label" -v f="$frames" -v b="$((end_bytes - start_bytes))" -v t="$seconds" \
                'BEGIN { printf "%s, %s, in tmux: %.1f fps, %.0f bytes per frame\n", s, c, f / t, b / f }'
        else
            echo "$size, $label, in tmux: no frame in $seconds s"
        fi
    done
done
if [ -x "$check" ]; then
    for arguments in "100 40" "200 60" "100 40 256" "200 60 256"; do
        # shellcheck disable=SC2086
        "$check" $arguments
    done
fi
