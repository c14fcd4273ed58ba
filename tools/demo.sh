#!/usr/bin/env bash
# Builds the two programs and starts the demonstration; options go to morvale (try --help). It
# builds the programs preset, in build/programs: it needs none of the tests' packages and leaves
# their builds as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${build_packages[@]}"
cmake --preset programs >/dev/null
cmake --build --preset programs >/dev/null
exec build/programs/morvale "$@"
