#!/usr/bin/env bash
# Builds build/web/morvale.html: the program compiled to WebAssembly with clang and no C library,
# its frame loop made resumable by binaryen's asyncify at show_frame, inlined with its script
# into one page that works from a file or from any static web server.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${web_packages[@]}"
out=build/web
mkdir -p "$out/obj"

# As in every other build: no contracted multiply-adds, no fast-math; and no C library at all.
# With wasm SIMD the renderer's fixed-point loops vectorise, about twice as fast in Chromium.
flags=(--target=wasm32-wasi -std=c++20 -O2 -msimd128 -fno-exceptions -fno-rtti
       -fno-threadsafe-statics -mbulk-memory -ffp-contract=off -fno-fast-math
       -Wall -Wextra -Werror -Isrc)
sources=(src/main.cpp src/video_start.cpp src/wobble.cpp src/quit.cpp
         src/warp/draw_frame.cpp
         src/picture/texture.cpp src/picture/palette.cpp src/platform/web/web.cpp)
objects=()
for source in "${sources[@]}"; do
    object="$out/obj/$(basename "${source%.cpp}").o"
    clang++-19 "${flags[@]}" -c "$source" -o "$object"
    objects+=("$object")
done
# compiler-rt's builtins for the 64 x 64 -> 128-bit products of the extended type.
builtins=$(clang++-19 --target=wasm32-wasi -print-libgcc-file-name)
clang++-19 --target=wasm32-wasi -nostdlib -Wl,--no-entry -Wl,-z,stack-size=65536 \
    -o "$out/morvale-plain.wasm" "${objects[@]}" "$builtins"
wasm-opt "$out/morvale-plain.wasm" --asyncify --pass-arg=asyncify-imports@env.show_frame -O2 \
    -o "$out/morvale.wasm"
node src/platform/web/page.mjs src/platform/web/morvale.html src/platform/web/morvale.css src/platform/web/web.js "$out/morvale.wasm" \
    "$out/morvale.html"
echo "built $out/morvale.html ($(stat -c %s "$out/morvale.html") bytes)"
