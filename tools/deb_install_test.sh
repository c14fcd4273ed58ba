#!/usr/bin/env bash
# Installs a morvale .deb as a user gets it, in a throwaway Debian root (mmdebstrap, bookworm),
# with its dependencies from the archive, and checks it there: both programs start and say
# their version, man finds both pages, the frame tool's digests of frames 0 to 88 are those of
# REFERENCE (a morvale-frames of this machine), and dpkg -r leaves nothing behind. With the
# morvale-mp4 package beside it, that is installed too, and the installed tool's WebP and MP4 of
# the loop must be byte for byte REFERENCE's, which the frame tool's tests decode back exact.
#   tools/deb_install_test.sh DEB REFERENCE
# It needs root, mounts and the archive; without them it says plainly that it is skipped, and
# with MORVALE_INSTALL_TEST=required it fails instead (tools/release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
if [ $# -ne 2 ] || [ ! -f "$1" ] || [ ! -x "$2" ]; then
    echo "usage: tools/deb_install_test.sh DEB REFERENCE_MORVALE_FRAMES" >&2
    exit 2
fi
deb=$(realpath "$1")
skip() {
    if [ "${MORVALE_INSTALL_TEST:-}" = required ]; then
        echo "FAILED: $(basename "$deb") cannot be installed in a throwaway Debian root: $*" >&2
        exit 1
    fi
    echo "SKIPPED: the install test of $(basename "$deb") in a throwaway Debian root: $*" >&2
    exit 0
}
[ "$(id -u)" -eq 0 ] || skip "it needs root"
unshare --mount true 2>/dev/null || skip "this machine allows no mounts"
need_packages "${deb_packages[@]}"
work=$(realpath build/deb)/install-test
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
# Whether Debian's archive answers: where it does not, apt-get update fails or warns.
if ! updated=$(apt-get update 2>&1) || grep -q '^[WE]:.*\(Failed\|Could not\|Unable\)' <<<"$updated"; then
    skip "the Debian archive cannot be reached"
fi
version=$(dpkg-deb -f "$deb" Version)
"$2" --count 89 --format sha256 >"$work/expected"
cp "$deb" "$work/morvale.deb"
mp4_deb=$(dirname "$deb")/morvale-mp4_$(dpkg-deb -f "$deb" Version)_$(dpkg-deb -f "$deb" Architecture).deb
if [ -f "$mp4_deb" ]; then
    cp "$mp4_deb" "$work/morvale-mp4.deb"
    "$2" --format webp --out "$work/loop.webp"
    "$2" --format mp4 --out "$work/loop.mp4"
    (cd "$work" && sha256sum loop.webp loop.mp4 >expected-videos && rm loop.webp loop.mp4)
else
    : >"$work/expected-videos"
fi

cat >"$work/check.sh" <<CHECK
set -eu
cd /tmp/check
export DEBIAN_FRONTEND=noninteractive
# /usr/games, where the programs are, as a user's PATH lists it (Debian's /etc/profile).
export PATH="\$PATH:/usr/games"
# Everything on disk but what apt, dpkg and the system keep changing.
snapshot() {
    find / -xdev \( -path /proc -o -path /sys -o -path /dev -o -path /run -o -path /tmp \
        -o -path /var/log -o -path /var/cache -o -path /var/lib/dpkg -o -path /var/lib/apt \) -prune \
        -o -print | sort
}
# Its dependencies first, so that what the package itself leaves shows against this.
apt-get satisfy -y -qq "\$(dpkg-deb -f morvale.deb Depends)" >apt.log 2>&1 || { cat apt.log >&2; exit 1; }
snapshot >before
packages=morvale
if [ -f morvale-mp4.deb ]; then
    apt-get satisfy -y -qq "\$(dpkg-deb -f morvale-mp4.deb Depends | sed 's/morvale (= [^)]*),\\?//')" >apt.log 2>&1 ||
        { cat apt.log >&2; exit 1; }
    snapshot >before
    packages="morvale morvale-mp4"
fi
apt-get install -y -qq ./morvale.deb \$([ -f morvale-mp4.deb ] && echo ./morvale-mp4.deb) >apt.log 2>&1 ||
    { cat apt.log >&2; exit 1; }
for package in \$packages; do
    echo "installed with its dependencies: \$(dpkg-query -W -f='\${Package} \${Version} \${Architecture}' \$package)"
done
for program in morvale morvale-frames; do
    first=\$(\$program --version | head -1)
    echo "\$program --version: \$first"
    [ "\$first" = "\$program $version" ]
done
man -w morvale morvale-frames
morvale-frames --count 89 --format sha256 >digests
cmp digests expected
echo "morvale-frames --count 89 --format sha256: the 89 digests of this machine's build"
if [ -s expected-videos ]; then
    morvale-frames --format webp --out loop.webp
    morvale-frames --format mp4 --out loop.mp4
    sha256sum -c expected-videos
    rm loop.webp loop.mp4
    echo "morvale-frames --format webp and mp4: the loop byte for byte as this machine's build writes it"
fi
dpkg -r \$packages >/dev/null
snapshot >after
if ! diff -u before after; then
    echo "dpkg -r \$packages leaves the system changed, as above" >&2
    exit 1
fi
echo "dpkg -r \$packages: nothing of it left"
CHECK

start=$SECONDS
mmdebstrap --variant=apt --include=man-db \
    --customize-hook='mkdir -p "$1/tmp/check"' \
    --customize-hook="copy-in $(cd "$work" && ls -d "$work"/*.deb) '$work/expected' '$work/expected-videos' '$work/check.sh' /tmp/check" \
    --customize-hook='chroot "$1" sh /tmp/check/check.sh' \
    bookworm /dev/null >"$work/log" 2>&1 || {  # Debian's archive, with its updates and security
    cat "$work/log" >&2
    echo "FAILED: $(basename "$deb") installed in a throwaway Debian root" >&2
    exit 1
}
grep -v '^I: \|^W: \|^E: ' "$work/log" || true
echo "$(basename "$deb") installed, run and removed in a throwaway Debian root in $((SECONDS - start)) s"
