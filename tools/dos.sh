#!/usr/bin/env bash
# Builds the DOS program build/dos/MORVALE.COM with the machine's own g++, and beside it the
# test launcher LAUNCH.COM and MORX87.COM, the same program drawing with the plain loop on the
# x87, which only the speed comparison (tools/dos_speed.sh) runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${dos_build_packages[@]}"
out=build/dos
mkdir -p "$out"

flags=(-std=c++20 -Wall -Wextra -Werror -Isrc -DMORVALE_DOS
       -m16 -march=i386 -ffreestanding -nostdlib -fno-pie -no-pie -fno-exceptions -fno-rtti
       -fno-stack-protector -fcf-protection=none -fno-asynchronous-unwind-tables
       -fno-threadsafe-statics -Os)
core=(src/main.cpp src/video_start.cpp src/wobble.cpp src/quit.cpp src/picture/texture.cpp
      src/picture/palette.cpp src/platform/dos/dos.cpp src/platform/dos/dos_memory.cpp)

# link NAME FLAGS... -- SOURCES...: one .COM from the sources, each compiled with the flags.
link() {
    local name=$1
    shift
    local extra=()
    while [ "$1" != -- ]; do
        extra+=("$1")
        shift
    done
    shift
    local objects=()
    local source
    mkdir -p "$out/$name.o"
    for source in "$@"; do
        local object="$out/$name.o/$(basename "${source%.*}").o"
        g++ "${flags[@]}" "${extra[@]}" -c "$source" -o "$object"
        objects+=("$object")
    done
    ld -m elf_i386 --no-warn-rwx-segments -T src/platform/dos/dos.ld -o "$out/$name.elf" "${objects[@]}"
    objcopy -O binary "$out/$name.elf" "$out/$name.COM"
}

# No FPU: the float steps of the frame loop call dos_float.cpp, the renderer uses the software
# extended type.
link MORVALE -msoft-float -DMORVALE_SOFT_EXTENDED -- "${core[@]}" src/platform/dos/dos_float.cpp \
    src/warp/stepped.cpp
link MORX87 -- "${core[@]}" bench/dos_x87_frame.cpp
as --32 -o "$out/launch.o" tests/support/launch.S
ld -m elf_i386 --no-warn-rwx-segments -Ttext=0x100 -e start -o "$out/LAUNCH.elf" "$out/launch.o"
objcopy -O binary "$out/LAUNCH.elf" "$out/LAUNCH.COM"
echo "$out/MORVALE.COM: $(stat -c %s "$out/MORVALE.COM") bytes"
