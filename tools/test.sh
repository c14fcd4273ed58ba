#!/usr/bin/env bash
# Builds everything and runs every test: the DOS program and the release build, then the unit
# tests under AddressSanitizer and UndefinedBehaviorSanitizer, then the web page in Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${build_packages[@]}" "${test_packages[@]}" "${dos_build_packages[@]}" "${dos_test_packages[@]}"
jobs=$(nproc)
tools/dos.sh  # the DOS program, which the release build's tests run in DOSBox
cmake --preset release -DMORVALE_TESTS=ON -DMORVALE_BENCH=ON
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
cmake --preset asan
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
# The page's frames are compared with build/release/morvale-frames'.
need_packages "${web_packages[@]}"
need_npm
tools/web.sh
npm ci --no-audit --no-fund --loglevel=error
node --test tests/web/
