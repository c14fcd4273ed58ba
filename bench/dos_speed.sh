#!/usr/bin/env bash
# Frames per second of the DOS program in DOSBox at a fixed speed, against the same program
# drawing with the plain loop on the x87 (MORX87.COM), in one run. DOSBox counts time in its
# own milliseconds of `cycles` instructions each, so the figures depend on the instructions a
# frame takes, not on this machine. LAUNCH.COM counts the program's key tests (one a frame)
# over a number of BIOS timer ticks.
#   bench/dos_speed.sh [cycles per millisecond (default 100000)] [ticks (default 182, 10 s)]
set -euo pipefail
shopt -s inherit_errexit  # a DOSBox run that fails inside $(...) ends the script too
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${dos_build_packages[@]}" dosbox
cycles=${1:-100000}
ticks=${2:-182}
cmake --preset dos >/dev/null
cmake --build --preset dos >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# frames_per_second PROGRAM: runs it as MORVALE.COM under LAUNCH.COM; prints frames a second.
frames_per_second() {
    local folder="$work/$1"
    mkdir -p "$folder/c"
    cp "build/dos/$1.COM" "$folder/c/MORVALE.COM"
    cp build/dos/LAUNCH.COM "$folder/c/"
    printf '@ECHO OFF\r\nLAUNCH t%s x COUNT.BIN > NUL\r\n' "$ticks" > "$folder/c/RUN.BAT"
    cat > "$folder/dosbox.conf" <<CONF
[dosbox]
machine=vga
memsize=4
[cpu]
core=normal
cputype=386
cycles=fixed $cycles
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
    [ -n "$tests" ] || { echo "dos_speed.sh: $1.COM left no count of its frames" >&2; exit 1; }
    # The first key test starts the clock and the last one stops it.
    awk -v frames=$((tests - 1)) -v ticks="$ticks" 'BEGIN { printf "%.3f\n", frames / (ticks / 18.2065) }'
}

soft=$(frames_per_second MORVALE)
x87=$(frames_per_second MORX87)
echo "DOSBox, $cycles cycles/ms, $ticks ticks:"
# DOSBox's core takes one cycle for most instructions, so this is about the instructions a frame.
per_frame() { awk -v c="$cycles" -v f="$1" 'BEGIN { printf "%.2f M", c * 1000 / f / 1e6 }'; }
echo "  MORVALE.COM (portable renderer, no FPU):  $soft frames/s, ~$(per_frame "$soft") instructions a frame"
echo "  MORX87.COM  (plain loop on the x87):      $x87 frames/s, ~$(per_frame "$x87") instructions a frame"
awk -v a="$soft" -v b="$x87" 'BEGIN { printf "  ratio: %.2f\n", a / b }'
