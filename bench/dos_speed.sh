#!/usr/bin/env bash
# Frames per second of the DOS program in DOSBox with a given configuration (by default the DOS
# zip's own DOSBOX.CFG, as its users run it), against the same program drawing with the plain
# loop on the x87 (MORX87.COM), in one run, and beside any other .COM files named.
#   bench/dos_speed.sh [--conf FILE] [--cycles N|auto|max] [--ticks N] [--window] [more .COM files]
# --cycles replaces the configuration's own `cycles` (a number is fixed instructions a
# millisecond); --ticks is how long each program runs in BIOS timer ticks of DOSBox's time
# (default 182, 10 s); --window shows DOSBox in an X server of the script's own (Xvfb), as a user
# sees it, where by default it draws for no display.
# Two figures each: frames a second of DOSBox's own time, which at a fixed speed depend only on
# the instructions a frame (DOSBox counts its milliseconds in `cycles` instructions), and frames a
# second of real time, which fall short of them where this machine cannot emulate that many.
# LAUNCH.COM counts the program's key tests (one a frame) over the ticks; the real time is that
# between the files two runs in a row leave, a short one and the measured one, so it includes
# the measured program's start and end (a few milliseconds).
set -euo pipefail
shopt -s inherit_errexit  # a DOSBox run that fails inside $(...) ends the script too
cd "$(dirname "$0")/.."
conf=docs/dos/DOSBOX.CFG cycles='' ticks=182 window=false
usage() {
    echo "usage: bench/dos_speed.sh [--conf FILE] [--cycles N|auto|max] [--ticks N] [--window] [more .COM files]" >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --conf) [ $# -ge 2 ] && [ -f "$2" ] || usage; conf=$2; shift 2 ;;
        --cycles) [ $# -ge 2 ] || usage; cycles=$2; shift 2 ;;
        --ticks) [[ ${2-} =~ ^[1-9][0-9]*$ ]] || usage; ticks=$2; shift 2 ;;
        --window) window=true; shift ;;
        -*) usage ;;
        *) break ;;
    esac
done
case $cycles in
    '' | auto | max) setting=$cycles ;;
    *[!0-9]*) echo "dos_speed.sh: cycles must be a number, auto or max, not '$cycles'" >&2; exit 2 ;;
    *) setting="fixed $cycles" ;;
esac
. tools/packages.sh
need_packages "${dos_build_packages[@]}" dosbox
$window && need_packages xvfb
cmake --preset dos >/dev/null
cmake --build --preset dos >/dev/null
conf=$(realpath "$conf")
work=$(mktemp -d)
xvfb=''
trap '[ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null; rm -rf "$work"' EXIT
display=(SDL_VIDEODRIVER=dummy)
if $window; then
    Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 3>"$work/display" &
    xvfb=$!
    for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || { echo "dos_speed.sh: Xvfb did not start" >&2; exit 1; }
    display=(DISPLAY=":$(cat "$work/display")")
fi
# Only what the configuration does not say: the speed asked for.
overrides=()
if [ -n "$setting" ]; then
    printf '[cpu]\ncycles=%s\n' "$setting" >"$work/cycles.conf"
    overrides=(-conf "$work/cycles.conf")
fi

# frames_per_second FILE: runs it as MORVALE.COM under LAUNCH.COM; prints its frames a second in
# DOSBox's time and in real time.
frames_per_second() {
    local folder
    folder=$(mktemp -d "$work/run.XXXX")
    mkdir -p "$folder/c"
    cp "$1" "$folder/c/MORVALE.COM"
    cp build/dos/LAUNCH.COM "$folder/c/"
    printf '@ECHO OFF\r\nLAUNCH t18 x START.BIN > NUL\r\nLAUNCH t%s x COUNT.BIN > NUL\r\n' "$ticks" >"$folder/c/RUN.BAT"
    env HOME="$folder" SDL_AUDIODRIVER=dummy "${display[@]}" timeout 900 dosbox -conf "$conf" "${overrides[@]}" \
        -c "mount c $folder/c" -c "c:" -c "CALL RUN.BAT" -c exit >/dev/null 2>&1
    local tests
    tests=$(od -An -tu4 -j $((64000 + 768)) -N4 "$folder/c/COUNT.BIN" | tr -d ' ')
    [ -n "$tests" ] || { echo "dos_speed.sh: $1 left no count of its frames" >&2; exit 1; }
    # The first key test starts the clock and the last one stops it.
    awk -v frames=$((tests - 1)) -v ticks="$ticks" -v start="$(stat -c %.9Y "$folder/c/START.BIN")" \
        -v end="$(stat -c %.9Y "$folder/c/COUNT.BIN")" \
        'BEGIN { printf "%.2f %.2f\n", frames / (ticks / 18.2065), frames / (end - start) }'
}

echo "DOSBox with $conf${setting:+, cycles=$setting}, $ticks ticks$($window && echo ', in a window'):"
echo "                                                DOSBox's time   real time   (frames a second)"
report() {
    printf '  %-44s %10s %11s\n' "$2" $1
}
ours=$(frames_per_second build/dos/MORVALE.COM)
x87=$(frames_per_second build/dos/MORX87.COM)
report "$ours" "MORVALE.COM (its own renderer, no FPU)"
report "$x87" "MORX87.COM  (plain loop on the x87)"
for other in "$@"; do
    report "$(frames_per_second "$other")" "$other"
done
awk -v a="${ours%% *}" -v b="${x87%% *}" 'BEGIN { printf "  MORVALE.COM / MORX87.COM: %.2f\n", a / b }'
