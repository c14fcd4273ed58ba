# Sourced by the set-up commands: installs the Debian packages they name when any is missing.
need_packages() {
    local missing=()
    local package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' || missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "morvale needs these Debian packages: ${missing[*]}" >&2
        echo "install them with: sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "installing ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}

build_packages=(g++ cmake ninja-build pkg-config libsdl2-dev libx11-dev libpng-dev libssl-dev libgif-dev
                libwebp-dev zlib1g-dev libavformat-dev libavcodec-dev libavutil-dev libncurses-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libunicorn-dev
               xvfb xauth xdotool x11-apps x11-utils libx11-dev openbox tmux python3-pil python3-numpy man-db
               desktop-file-utils appstream
               xscreensaver xscreensaver-data  # the screensaver module is run by xscreensaver itself
               xterm mlterm kitty fonts-dejavu-core imagemagick  # the terminals the picture is tried in
               gnome-terminal xfce4-terminal lxterminal terminator konsole dbus-x11  # VTE's and konsole
               weston libdecor-0-plugin-1-cairo  # the window on Wayland, with its title bar
               clang-14 libclang-rt-14-dev)  # libFuzzer, for the terminal's fuzz target

# The Debian packages: their tools, and the throwaway Debian root that builds the arm64 one and
# installs the amd64 one as a user would.
deb_packages=(dpkg-dev debhelper lintian mmdebstrap)

# The DOS program: built by the machine's own toolchain, run in DOSBox by the tests.
dos_build_packages=(g++ binutils libc6-dev-i386 lib32stdc++-12-dev)
dos_test_packages=(dosbox xvfb xauth xdotool zip unzip)
# The web page: clang for WebAssembly, binaryen's asyncify, and the browser tests.
web_packages=(clang-19 lld-19 wasi-libc libc++-19-dev-wasm32 libc++abi-19-dev-wasm32
              libclang-rt-19-dev-wasm32 binaryen nodejs chromium)
# The Windows programs: Debian's mingw-w64 (the win32 thread model), and Wine, in which the
# release build's tests run them.
windows_packages=(g++-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64 wine wine64 zip unzip)
# Debian's npm where the installed Node.js does not bring its own.
need_npm() {
    command -v npm >/dev/null || need_packages npm
}

# The aarch64 cross-build: Debian's cross compiler, the arm64 libraries that build links, and
# qemu-user, through which binfmt_misc runs its programs and tests here.
aarch64_packages=(g++-aarch64-linux-gnu qemu-user qemu-user-binfmt binfmt-support libc6:arm64
                  libgtest-dev:arm64 libpng-dev:arm64 libgif-dev:arm64 libssl-dev:arm64 libwebp-dev:arm64
                  libmpfr-dev:arm64 zlib1g-dev:arm64)

need_aarch64() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "the aarch64 build needs the arm64 packages: sudo dpkg --add-architecture arm64" >&2
            exit 1
        fi
        dpkg --add-architecture arm64  # need_packages then updates the lists, arm64 ones missing
    fi
    need_packages "${aarch64_packages[@]}"
    # Without systemd nothing registers qemu with binfmt_misc at boot: done here, once.
    local entry=/proc/sys/fs/binfmt_misc/qemu-aarch64
    if ! grep -qx enabled "$entry" 2>/dev/null; then
        [ -e /proc/sys/fs/binfmt_misc/register ] ||
            mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
        update-binfmts --enable qemu-aarch64
    fi
    if ! grep -qx enabled "$entry" 2>/dev/null; then
        echo "cannot run aarch64 programs: binfmt_misc has no enabled qemu-aarch64" >&2
        exit 1
    fi
}
