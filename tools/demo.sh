#!/usr/bin/env bash
# Builds the two programs and starts the demonstration; options go to morvale (try --help). It
# builds the programs preset, in build/programs: it needs none of the tests' packages and leaves
# their builds as they are. The program runs in the directory the script was started in, where
# F12 saves its screenshots.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/tools/packages.sh"
need_packages "${build_packages[@]}"
echo "tools/demo.sh: building the programs in $root/build/programs" >&2
# The build in a subshell of its own, so that the program starts where the user is. Its
# progress and errors go to standard error; the configure step says only what went wrong.
(
    cd "$root"
    if ! configured=$(cmake --preset programs 2>&1); then
        printf '%s\n' "$configured" >&2
        echo "tools/demo.sh: cmake --preset programs failed" >&2
        exit 1
    fi
    cmake --build --preset programs >&2 || {
        echo "tools/demo.sh: the build failed (the errors are above)" >&2
        exit 1
    }
)
exec "$root/build/programs/morvale" "$@"
