#!/usr/bin/env bash
# Measures what the window costs without a GPU: morvale at its default rate in an X server of
# its own (Xvfb, so Mesa renders in software), the CPU time of all its threads over a number of
# seconds as a share of one CPU, and the frame rate it keeps, read from two F12 screenshots
# (their frame numbers and the times the files were written).
#
#   bench/window_cpu.sh [--fullscreen] [--load N] [--seconds S] [--shot FILE.png] [PROGRAM]
#
# --fullscreen  F11 first: the window fills the 1920 x 1080 screen
# --load N      N busy loops run alongside, to see whether the rate holds under load
# --shot FILE   the screen at the end of the measurement, as a PNG (needs netpbm)
# PROGRAM       the morvale to measure (default build/release/morvale), e.g. an older build
set -euo pipefail
cd "$(dirname "$0")/.."

fullscreen=0 load=0 seconds=10 shot="" program=build/release/morvale
# The value of an option that takes one, or a word on what is missing.
value_of() {
    [ $# -ge 2 ] || { echo "window_cpu.sh: $1 takes a value" >&2; exit 2; }
    printf '%s' "$2"
}
# The value of an option that takes a number matching the pattern $1.
number_of() {
    local pattern=$1 value
    shift
    value=$(value_of "$@") || exit 2
    [[ "$value" =~ $pattern ]] || { echo "window_cpu.sh: $1 takes a number, not '$value'" >&2; exit 2; }
    printf '%s' "$value"
}
while [ $# -gt 0 ]; do
    case "$1" in
    --fullscreen) fullscreen=1 ;;
    --load) load=$(number_of '^[0-9]+$' "$@") || exit 2; shift ;;
    --seconds) seconds=$(number_of '^[0-9]+(\.[0-9]+)?$' "$@") || exit 2; shift ;;
    --shot) shot=$(value_of "$@") || exit 2; shift ;;
    -h | --help) sed -n '2,12p' "$0" | cut -c3-; exit 0 ;;
    -*) echo "window_cpu.sh: unknown option '$1'" >&2; exit 2 ;;
    *) program="$1" ;;
    esac
    shift
done
. tools/packages.sh
need_packages xvfb xdotool openbox x11-apps
[ -z "$shot" ] || need_packages netpbm
[ -x "$program" ] || { echo "window_cpu.sh: no program at $program (build it first)" >&2; exit 1; }
program=$(realpath "$program")

work=$(mktemp -d)
pids=()
finish() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap finish EXIT

# The X server picks a free display and writes its number on a pipe once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
pids+=($!)
read -r -t 20 number <"$work/display" || { echo "window_cpu.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

# A desktop has a window manager; fullscreen asks it for the whole screen.
if command -v openbox >/dev/null; then
    openbox --sm-disable --startup "touch $work/wm-ready" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -e "$work/wm-ready" ] && break; sleep 0.1; done
fi

(cd "$work" && exec "$program" --window >stdout 2>stderr </dev/null) &
morvale=$!
pids=("$morvale" "${pids[@]}")
id=$(timeout 20 xdotool search --sync --onlyvisible --name '^Morvale$' | head -n 1)
xdotool windowfocus --sync "$id"
if [ "$fullscreen" = 1 ]; then
    xdotool key F11
    sleep 1
fi
for _ in $(seq "$load"); do
    sh -c 'while :; do :; done' &
    pids+=($!)
done
sleep 2  # past the start-up and the switch to fullscreen

# utime + stime of the whole process (all its threads), in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$morvale/stat"; }
# Saves a screenshot and prints its frame number and the time its file was written.
screenshot() {
    local before after name
    before=$(grep -c saved "$work/stderr" || true)
    xdotool key F12
    for _ in $(seq 200); do
        after=$(grep -c saved "$work/stderr" || true)
        [ "$after" -gt "$before" ] && break
        sleep 0.01
    done
    name=$(grep saved "$work/stderr" | tail -n 1 | sed 's/.*saved //')
    echo "$(echo "$name" | sed 's/^morvale-0*\([0-9][0-9]*\).*/\1/') $(stat -c %.9Y "$work/$name")"
}

read -r first_frame first_time < <(screenshot)
start_ticks=$(cpu_ticks)
start=$(date +%s.%N)
sleep "$seconds"
end_ticks=$(cpu_ticks)
end=$(date +%s.%N)
read -r last_frame last_time < <(screenshot)
threads=$(ls "/proc/$morvale/task" | wc -l)
geometry=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: //p')
if [ -n "$shot" ]; then
    xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shot"
fi
ticks_per_second=$(getconf CLK_TCK)
awk -v ticks=$((end_ticks - start_ticks)) -v hz="$ticks_per_second" -v start="$start" -v end="$end" \
    -v frames=$((last_frame - first_frame)) -v t0="$first_time" -v t1="$last_time" \
    -v threads="$threads" -v geometry="$geometry" -v load="$load" 'BEGIN {
        printf "window %s, %d threads, %d busy loops beside it: %.1f %% of one CPU, %.3f frames per second\n",
               geometry, threads, load, 100 * ticks / hz / (end - start), frames / (t1 - t0)
    }'
