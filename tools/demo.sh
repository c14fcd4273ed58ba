#!/usr/bin/env bash
# Builds the demonstration and starts it; options go to morvale (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${build_packages[@]}"
cmake --preset release -DMORVALE_TESTS=OFF -DMORVALE_BENCH=OFF >/dev/null
cmake --build --preset release --target morvale >/dev/null
exec build/release/morvale "$@"
