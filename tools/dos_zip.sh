#!/usr/bin/env bash
# Packs the DOS program for DOS users into a zip, and checks it as one would use it.
#   tools/dos_zip.sh MORVALE.COM OUT.zip REFERENCE_MORVALE_FRAMES
# The zip holds MORVALE.COM, DOSBOX.CFG (DOSBox as a VGA PC on which it draws about 70 frames a
# second), README.TXT and LICENSE.TXT, with 8.3 names and CR LF line ends. Unpacked again, it
# runs in DOSBox with its own DOSBOX.CFG, where LAUNCH.COM (built beside MORVALE.COM) keeps frame
# 5 on screen: that frame must be REFERENCE's, and the sign-off must follow. OUT.zip is written
# only once all of that holds.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 3 ] || [ ! -f "$1" ] || [ ! -x "$3" ]; then
    echo "usage: tools/dos_zip.sh MORVALE.COM OUT.zip REFERENCE_MORVALE_FRAMES" >&2
    exit 2
fi
com=$1 out=$2 frames=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAILED: the DOS zip: $*" >&2
    exit 1
}

mkdir "$work/pack"
cp "$com" "$work/pack/MORVALE.COM"
# Text as DOS reads it: CR LF.
for pair in docs/dos/README.TXT:README.TXT docs/dos/DOSBOX.CFG:DOSBOX.CFG LICENSE:LICENSE.TXT; do
    sed 's/\r*$/\r/' "${pair%%:*}" >"$work/pack/${pair##*:}"
done
# The same bytes from the same sources: every file dated by the last commit.
stamp=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
touch -d "@$stamp" "$work/pack/"*
(cd "$work/pack" && zip -q -X -D "$work/morvale-dos.zip" MORVALE.COM DOSBOX.CFG README.TXT LICENSE.TXT)

# Unpacked as a user would.
mkdir "$work/c"
unzip -q "$work/morvale-dos.zip" -d "$work/c"
for file in "$work/c/"*; do
    name=$(basename "$file")
    [[ "$name" =~ ^[A-Z0-9_-]{1,8}(\.[A-Z0-9_-]{1,3})?$ ]] || fail "$name is no 8.3 name"
done
[ "$(ls "$work/c" | wc -l)" -eq 4 ] || fail "it holds $(ls "$work/c" | tr '\n' ' ')"
cmp -s "$work/c/MORVALE.COM" "$com" || fail "MORVALE.COM is not $com"
[ "$(stat -c %s "$com")" -le 65280 ] || fail "MORVALE.COM is over the 65,280 bytes a .COM may have"
for text in DOSBOX.CFG README.TXT LICENSE.TXT; do
    grep -q $'[^\r]$' "$work/c/$text" && fail "$text has a line without CR LF"
    grep -qP '[^\x09\x0d\x20-\x7e]' "$work/c/$text" && fail "$text has a character beyond ASCII"
    awk 'length > 80 { exit 1 }' "$work/c/$text" || fail "$text has a line wider than 80 columns"
done

# Run in DOSBox with the zip's own settings. LAUNCH's frame file comes before its 7-byte report.
cp "$(dirname "$com")/LAUNCH.COM" "$work/c/"
printf '@ECHO OFF\r\nLAUNCH 5 x F.BIN > O.TXT\r\n' >"$work/c/RUN.BAT"
env HOME="$work" SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 120 \
    dosbox -conf "$work/c/DOSBOX.CFG" -c "mount c $work/c" -c c: -c "CALL RUN.BAT" -c exit \
    >"$work/dosbox.log" 2>&1 || { cat "$work/dosbox.log" >&2; fail "DOSBox did not finish"; }
"$frames" --from 5 --format raw --out "$work" >/dev/null
[ -f "$work/c/F.BIN" ] || fail "MORVALE.COM left no frame in DOSBox"
head -c 64000 "$work/c/F.BIN" | cmp -s - "$work/frame-000005.raw" ||
    fail "frame 5 in DOSBox is not the frame tool's"
sign_off=$(cat "$work/c/O.TXT")
[[ "$sign_off" == MORVALE.*$'\r' ]] || fail "the sign-off in DOSBox is '$sign_off'"
mkdir -p "$(dirname "$out")"
mv "$work/morvale-dos.zip" "$out"
echo "$out ($(stat -c %s "$out") bytes): 8.3 names, CR LF; in DOSBox with its DOSBOX.CFG, frame 5 is the frame tool's"
