#!/usr/bin/env bash
# Builds the Debian package in build/deb/ARCH/ and checks it with lintian, which must say nothing.
#   tools/deb.sh [amd64]   here, with this machine's packages: the source package too, and the
#                          unit and frame tool tests run by the package build
#   tools/deb.sh arm64     cross-built in a throwaway Debian root (mmdebstrap), with no tests:
#                          the arm64 libraries it links would replace amd64 ones on this machine
# The package is built from the last commit (git archive), so that nothing git does not hold
# (build/, a screenshot, a scratch file) reaches it; uncommitted changes are named and left out.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/packages.sh
arch=${1:-amd64}
case "$arch" in
    amd64) need_packages "${build_packages[@]}" "${test_packages[@]}" "${deb_packages[@]}" ;;
    arm64) need_packages "${deb_packages[@]}" ;;
    *) echo "tools/deb.sh: no package for '$arch': amd64 or arm64" >&2; exit 2 ;;
esac
version=$(dpkg-parsechangelog -S Version)
project_version=$(sed -n 's/^project(morvale VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
if [ "$version" != "$project_version" ]; then
    echo "debian/changelog says $version, CMakeLists.txt $project_version: make them one" >&2
    exit 1
fi
jobs=$(nproc)
[ "$jobs" -le 8 ] || jobs=8
out=$PWD/build/deb/$arch
rm -rf "$out"
mkdir -p "$out/morvale-$version"
git archive --format=tar HEAD | tar -x -C "$out/morvale-$version"
left_out=$(git status --porcelain --untracked-files=normal)
if [ -n "$left_out" ]; then
    echo "tools/deb.sh: packing the last commit; not in it:" >&2
    printf '%s\n' "$left_out" | sed 's/^/    /' >&2
fi

if [ "$arch" = amd64 ]; then
    (cd "$out/morvale-$version" && dpkg-buildpackage -us -uc -j"$jobs") >"$out/build.log" 2>&1 || {
        tail -50 "$out/build.log" >&2
        echo "the package build failed: $out/build.log" >&2
        exit 1
    }
    checked=("$out/morvale_${version}_amd64.changes" "$out/morvale_$version.dsc")
else
    # Bookworm as this machine has it (with its updates), so that the libraries match.
    mmdebstrap --variant=apt --architectures=amd64,arm64 --include=crossbuild-essential-arm64 \
        --customize-hook="mkdir -p \"\$1/build/morvale-$version\"" \
        --customize-hook="sync-in '$out/morvale-$version' /build/morvale-$version" \
        --customize-hook="chroot \"\$1\" sh -ec 'cd /build/morvale-$version
            apt-get build-dep -y -qq -a arm64 -P nocheck ./ >/dev/null
            DEB_BUILD_OPTIONS=nocheck dpkg-buildpackage -aarm64 -Pnocheck -us -uc -b -j$jobs'" \
        --customize-hook="rm -rf \"\$1/build/morvale-$version\"" \
        --customize-hook="sync-out /build '$out'" \
        bookworm /dev/null >"$out/build.log" 2>&1 || {  # Debian's archive, with its updates and security
        tail -50 "$out/build.log" >&2
        echo "the arm64 package build failed: $out/build.log" >&2
        exit 1
    }
    checked=("$out/morvale_${version}_arm64.changes")
fi

# Where we are root, lintian is told that it may be (it warns otherwise); run as another user it
# could not read a clone under a directory that only its owner may enter.
lint=(lintian -EvIL +pedantic "${checked[@]}")
[ "$(id -u)" -ne 0 ] || lint=(lintian --allow-root -EvIL +pedantic "${checked[@]}")
said=$("${lint[@]}" 2>&1) || true
if [ -n "$said" ]; then
    printf '%s\n' "$said" >&2
    echo "lintian is not content with ${checked[*]}" >&2
    exit 1
fi
echo "built $out/morvale_${version}_$arch.deb ($(stat -c %s "$out/morvale_${version}_$arch.deb") bytes); lintian says nothing"
