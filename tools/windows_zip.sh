#!/usr/bin/env bash
# Packs the Windows programs for Windows users into a zip, and checks it as one would use it.
#   tools/windows_zip.sh WINDOWS_BUILD_DIR OUT.zip REFERENCE_MORVALE_FRAMES
# The zip holds morvale.exe, morvale.scr (the screensaver) and morvale-frames.exe, stripped of
# the debugging information that the static C and C++ libraries bring (less than half the size),
# README.TXT and LICENSE.TXT, the texts with CR LF line ends. Unpacked again: each program imports
# nothing but Windows' own DLLs and carries its resources (icon, version, manifest); under Wine
# the frame tool prints REFERENCE's digests of frames 0-88, the program its version, and the
# screensaver what it takes. OUT.zip is written only once all of that holds.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 3 ] || [ ! -f "$1/morvale.exe" ] || [ ! -f "$1/morvale.scr" ] || [ ! -f "$1/morvale-frames.exe" ] ||
    [ ! -x "$3" ]; then
    echo "usage: tools/windows_zip.sh WINDOWS_BUILD_DIR OUT.zip REFERENCE_MORVALE_FRAMES" >&2
    exit 2
fi
build=$1 out=$2 frames=$3
work=$(mktemp -d)
export WINEPREFIX="$work/wine" WINEDEBUG=-all
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
fail() {
    echo "FAILED: the Windows zip: $*" >&2
    exit 1
}

mkdir "$work/pack"
for program in morvale.exe morvale.scr morvale-frames.exe; do
    x86_64-w64-mingw32-strip -o "$work/pack/$program" "$build/$program"
done
# Text as Windows' Notepad of old reads it: CR LF.
for pair in docs/windows/README.TXT:README.TXT LICENSE:LICENSE.TXT; do
    sed 's/\r*$/\r/' "${pair%%:*}" >"$work/pack/${pair##*:}"
done
# The same bytes from the same sources: every file dated by the last commit.
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
touch -d "@$stamp" "$work/pack/"*
(cd "$work/pack" && zip -q -X -D "$work/morvale-windows.zip" morvale.exe morvale.scr morvale-frames.exe README.TXT LICENSE.TXT)

# Unpacked as a user would.
mkdir "$work/c"
unzip -q "$work/morvale-windows.zip" -d "$work/c"
[ "$(ls "$work/c" | wc -l)" -eq 5 ] || fail "it holds $(ls "$work/c" | tr '\n' ' ')"
for program in morvale.exe morvale.scr morvale-frames.exe; do
    cmp -s "$work/c/$program" "$work/pack/$program" || fail "$program is not $build/$program, stripped"
    # Windows' own DLLs only: no C++ runtime, no winpthreads, nothing to install beside it.
    dlls=$(x86_64-w64-mingw32-objdump -p "$work/c/$program" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort)
    for dll in $dlls; do
        case "$dll" in
        kernel32.dll | user32.dll | gdi32.dll | msvcrt.dll | ole32.dll | winmm.dll | bcrypt.dll) ;;
        *) fail "$program needs $dll" ;;
        esac
    done
    # Its icon, version information and manifest, which stripping keeps.
    [[ "$(x86_64-w64-mingw32-objdump -p "$work/c/$program")" == *'Resource Directory [.rsrc]'* ]] ||
        fail "$program has no resources"
done
for text in README.TXT LICENSE.TXT; do
    grep -q $'[^\r]$' "$work/c/$text" && fail "$text has a line without CR LF"
    grep -qP '[^\x09\x0d\x20-\x7e]' "$work/c/$text" && fail "$text has a character beyond ASCII"
    awk 'length > 80 { exit 1 }' "$work/c/$text" || fail "$text has a line wider than 80 columns"
done

# Run under Wine, in a prefix of its own.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || fail "Wine did not start"
wine "$work/c/morvale-frames.exe" --count 89 --format sha256 | tr -d '\r' >"$work/windows.digests" ||
    fail "morvale-frames.exe did not run under Wine"
"$frames" --count 89 --format sha256 | cmp -s - "$work/windows.digests" ||
    fail "morvale-frames.exe does not draw the reference's frames 0-88"
version=$(wine "$work/c/morvale.exe" --version | head -n 1 | tr -d '\r')
[[ "$version" == "morvale "* ]] || fail "morvale.exe --version says '$version'"
saver=$(wine "$work/c/morvale.scr" /x 2>&1 | head -n 1 | tr -d '\r') || true
[[ "$saver" == "morvale.scr: unexpected argument '/x'" ]] || fail "morvale.scr /x says '$saver'"

mkdir -p "$(dirname "$out")"
cp "$work/morvale-windows.zip" "$out"
echo "$out: morvale.exe ($(stat -c %s "$work/c/morvale.exe") bytes), morvale.scr and morvale-frames.exe" \
     "($(stat -c %s "$work/c/morvale-frames.exe") bytes), Windows' own DLLs only; frames 0-88 as $frames draws them"
