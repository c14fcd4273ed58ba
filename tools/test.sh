#!/usr/bin/env bash
# Builds everything and runs every test: the DOS program; the release build; the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer; the portable build (no x87, no AVX2); the
# aarch64 cross-build under qemu-user; the frames of those two against the release build's; the
# Debian package, checked by lintian and installed in a throwaway Debian root; the Windows
# cross-build under Wine; and the web page in Chromium. Every build is a CMake preset, in
# build/<preset>.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${build_packages[@]}" "${test_packages[@]}" "${dos_build_packages[@]}" "${dos_test_packages[@]}" \
    "${web_packages[@]}"
need_aarch64
need_npm
need_packages "${windows_packages[@]}"
jobs=$(nproc)
stage() {
    echo "== $*" >&2
    local start=$SECONDS
    "$@"
    echo "== $* took $((SECONDS - start)) s" >&2
}
# The DOS program first, which the release build's tests run in DOSBox; the web page, which the
# node tests open, last.
for preset in dos release asan portable aarch64 windows web; do
    if [ "$preset" = release ]; then
        stage cmake --preset release -DMORVALE_TESTS=ON -DMORVALE_BENCH=ON
    else
        stage cmake --preset "$preset"
    fi
    stage cmake --build --preset "$preset" -j "$jobs"
done
for preset in release asan portable aarch64 builds windows; do
    stage ctest --preset "$preset" -j "$jobs"
done
# The zip for DOS users, unpacked and run in DOSBox with its own settings.
stage tools/dos_zip.sh build/dos/MORVALE.COM build/dos/morvale-dos.zip build/release/morvale-frames
# The zip for Windows users, unpacked and run under Wine.
stage tools/windows_zip.sh build/windows build/windows/morvale-windows.zip build/release/morvale-frames
# The package's own build runs the unit and frame tool tests; installed, its frames must be the
# release build's.
stage tools/deb.sh amd64
stage tools/deb_install_test.sh build/deb/amd64/morvale_*_amd64.deb build/release/morvale-frames
# The page's frames are compared with build/release/morvale-frames'.
npm ci --no-audit --no-fund --loglevel=error
stage ctest --preset web
