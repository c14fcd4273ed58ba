#!/usr/bin/env bash
# Frames per second of the DOS program in DOSBox, against the same program drawing with the plain
# loop on the x87 (MORX87.COM), in one run, and beside any other .COM files named. At a fixed
# speed DOSBox counts time in its own milliseconds of `cycles` instructions each, so the figures
# depend on the instructions a frame takes, not on this machine; `auto` is DOSBox's default (3,000
# a millisecond for a real-mode program), `max` as many as this machine can emulate. LAUNCH.COM
# counts the program's key tests (one a frame) over a number of BIOS timer ticks.
#   bench/dos_speed.sh [cycles: a number a millisecond, auto or max (default 100000)]
#                      [ticks (default 182, 10 s)] [more .COM files to measure]
set -euo pipefail
shopt -s inherit_errexit  # a DOSBox run that fails inside $(...) ends the script too
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${dos_build_packages[@]}" dosbox
cycles=${1:-100000}
ticks=${2:-182}
shift $(($# < 2 ? $# : 2))
case $cycles in
    auto | max) setting=$cycles ;;
    *[!0-9]* | '') echo "dos_speed.sh: cycles must be a number, auto or max, not '$cycles'" >&2; exit 2 ;;
    *) setting="fixed $cycles" ;;
esac
cmake --preset dos >/dev/null
cmake --build --preset dos >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# frames_per_second FILE: runs it as MORVALE.COM under LAUNCH.COM; prints frames a second.
frames_per_second() {
    local folder
    folder=$(mktemp -d "$work/run.XXXX")
    mkdir -p "$folder/c"
    cp "$1" "$folder/c/MORVALE.COM"
    cp build/dos/LAUNCH.COM "$folder/c/"
    printf '@ECHO OFF\r\nLAUNCH t%s x COUNT.BIN > NUL\r\n' "$ticks" > "$folder/c/RUN.BAT"
    cat > "$folder/dosbox.conf" <<CONF
[dosbox]
machine=vga
memsize=4
[cpu]
core=normal
cputype=386
cycles=$setting
[mixer]
nosound=true
[speaker]
pcspeaker=false
[sblaster]
sbtype=none
[gus]
gus=false
[midi]
mpu401=none
[dos]
ems=false
xms=false
CONF
    HOME="$folder" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 600 dosbox -conf "$folder/dosbox.conf" \
        -c "mount c $folder/c" -c "c:" -c "CALL RUN.BAT" -c exit >/dev/null 2>&1
    local tests
    tests=$(od -An -tu4 -j $((64000 + 768)) -N4 "$folder/c/COUNT.BIN" | tr -d ' ')
    [ -n "$tests" ] || { echo "dos_speed.sh: $1 left no count of its frames" >&2; exit 1; }
    # The first key test starts the clock and the last one stops it.
    awk -v frames=$((tests - 1)) -v ticks="$ticks" 'BEGIN { printf "%.3f\n", frames / (ticks / 18.2065) }'
}

echo "DOSBox, cycles=$setting, $ticks ticks:"
# DOSBox's core takes one cycle for most instructions, so at a fixed speed this is about the
# instructions a frame.
report() {
    local fps=$1 name=$2
    if [ "$cycles" = auto ] || [ "$cycles" = max ]; then
        printf '  %-44s %8s frames/s\n' "$name" "$fps"
    else
        printf '  %-44s %8s frames/s, ~%s M instructions a frame\n' "$name" "$fps" \
            "$(awk -v c="$cycles" -v f="$fps" 'BEGIN { printf "%.2f", c * 1000 / f / 1e6 }')"
    fi
}
ours=$(frames_per_second build/dos/MORVALE.COM)
x87=$(frames_per_second build/dos/MORX87.COM)
report "$ours" "MORVALE.COM (its own renderer, no FPU)"
report "$x87" "MORX87.COM  (plain loop on the x87)"
for other in "$@"; do
    report "$(frames_per_second "$other")" "$other"
done
awk -v a="$ours" -v b="$x87" 'BEGIN { printf "  MORVALE.COM / MORX87.COM: %.2f\n", a / b }'
