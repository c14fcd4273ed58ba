#!/usr/bin/env bash
# Makes dist/, the files a user downloads, each checked as that user would use it before it is
# put there, so that a broken file never reaches dist/:
#   morvale_VERSION_amd64.deb, morvale_VERSION_arm64.deb   Debian packages (bookworm)
#   morvale.html                                           the web page, one file
#   morvale-dos.zip                                        MORVALE.COM for DOS or DOSBox
#   morvale-windows.zip                                    morvale.exe, morvale.scr and morvale-frames.exe
#   morvale.webp                                           the animation, as the README shows it
#   morvale.gif                                            the same for places that take only GIF
#   SHA256SUMS                                             the digests of all of them
# It needs root (the throwaway Debian roots) and the network to Debian's archive and npm.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
need_packages "${build_packages[@]}" "${test_packages[@]}" "${dos_build_packages[@]}" \
    "${dos_test_packages[@]}" "${deb_packages[@]}" "${web_packages[@]}" "${windows_packages[@]}"
need_aarch64  # the arm64 package's frame tool runs here under qemu-user
need_npm
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
version=$(dpkg-parsechangelog -S Version)
files=build/release-files  # what passed its check; dist/ is replaced by it only at the end
rm -rf "$files"
mkdir -p "$files"
step() {
    echo "== $*" >&2
}

step "the release build, whose frame tool every other file's frames are compared with"
cmake --preset release -DMORVALE_TESTS=ON -DMORVALE_BENCH=ON >/dev/null  # as tools/test.sh has it
cmake --build --preset release -j "$jobs" >/dev/null
frames=build/release/morvale-frames
"$frames" --count 89 --format sha256 >"$files/.digests"

step "the Debian packages: built, lintian, amd64 installed in a throwaway root"
tools/deb.sh amd64
MORVALE_INSTALL_TEST=required tools/deb_install_test.sh "build/deb/amd64/morvale_${version}_amd64.deb" "$frames"
cp "build/deb/amd64/morvale_${version}_amd64.deb" "$files/"
tools/deb.sh arm64
# Its frame tool as the package installs it, run here under qemu-user with the arm64 libraries.
arm64_root=$(mktemp -d)
dpkg-deb -x "build/deb/arm64/morvale_${version}_arm64.deb" "$arm64_root"
"$arm64_root/usr/games/morvale-frames" --count 89 --format sha256 | cmp - "$files/.digests"
rm -rf "$arm64_root"
echo "the arm64 package's morvale-frames draws the release build's 89 frames"
cp "build/deb/arm64/morvale_${version}_arm64.deb" "$files/"

step "the web page, its frames in Chromium against the release build's"
cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs" >/dev/null
npm ci --no-audit --no-fund --loglevel=error
ctest --preset web
cp build/web/morvale.html "$files/"

step "the DOS program, in DOSBox, and the zip a DOS user unpacks"
cmake --preset dos >/dev/null
cmake --build --preset dos -j "$jobs" >/dev/null
ctest --preset release -L '^dos$' -j "$jobs"
tools/dos_zip.sh build/dos/MORVALE.COM "$files/morvale-dos.zip" "$frames"

step "the README's animation and its GIF: what the frame tool makes today"
for format in webp gif; do
    "$frames" --format $format --square-pixels --out "$files/morvale.$format"
    cmp "$files/morvale.$format" docs/morvale.$format ||
        { echo "docs/morvale.$format is not what morvale-frames makes now: make it again" >&2; exit 1; }
done

step "the Windows programs, under Wine, and the zip a Windows user unpacks"
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs" >/dev/null
ctest --preset windows -j "$jobs"
tools/windows_zip.sh build/windows "$files/morvale-windows.zip" "$frames"

step "SHA256SUMS"
rm "$files/.digests"
(cd "$files" && sha256sum -- * >SHA256SUMS && sha256sum --quiet -c SHA256SUMS)
rm -rf dist.new
cp -r "$files" dist.new
rm -rf dist
mv dist.new dist
echo "dist/:" >&2
(cd dist && ls -l --time-style=+ -- *)
