# Installs the Debian packages that building and testing RIZE need, where they are missing.
# Sourced by the run and test scripts.

# Packages needed to build and run the program (debian/control's Build-Depends names them too).
RIZE_BUILD_PACKAGES="g++ cmake make pkg-config hershey-fonts-data console-setup-linux zlib1g-dev libsdl2-dev libsixel-dev libcups2-dev"
# Packages needed, besides those, to build and run the tests. The CUPS tests run a scheduler of their
# own (cups-daemon, cups-client) with the system's filters and backends (cups, cups-filters), PostScript
# queues whose PPDs ppdc makes (cups-ppdc), and driverless printers (ippeveprinter, of
# cups-ipp-utils), which need DNS-SD: so a network namespace of their own (unshare and nsenter, of
# util-linux; mount; ip, of iproute2) with a system bus (dbus-daemon, dbus-system-bus-common) and
# avahi-daemon in it. The Debian package's test builds it with dpkg-buildpackage (dpkg-dev, debhelper,
# fakeroot, and build-essential, which every package build depends on) and checks it with lintian, hardening-check (devscripts), desktop-file-validate
# (desktop-file-utils), update-mime-database (shared-mime-info), xdg-mime (xdg-utils) and the GIO it
# asks (libglib2.0-bin), and readelf (binutils).
RIZE_TEST_PACKAGES="googletest libgtest-dev libgmock-dev coreutils libpng-dev ghostscript netpbm imagemagick xvfb x11-utils xdotool tmux xterm kitty fonts-dejavu-core python3 hp2xx valgrind groff-base cups-daemon cups-client cups cups-filters cups-ppdc cups-ipp-utils util-linux mount iproute2 dbus-daemon dbus-system-bus-common avahi-daemon dpkg-dev build-essential debhelper fakeroot lintian devscripts desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin file binutils"
# Packages needed, besides those, to fuzz the test-results reader: clang and its libFuzzer and
# sanitizer runtimes (libclang-rt-dev pulls in the one that matches the default clang).
RIZE_FUZZ_PACKAGES="clang libclang-rt-dev"

install_missing_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  "${sudo[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# Configures and builds into the folder $1 with the further CMake arguments that follow.
configure_and_build() {
  local build_dir=$1
  shift
  cmake -S "$RIZE_SOURCE_DIR" -B "$build_dir" "$@"
  cmake --build "$build_dir" -j"$(nproc)"
}
