#!/bin/sh
# Installs Debian's packages for building and running Tandemark, and with the
# argument "test" also those its tests, the package check and the sanitizer
# builds use. Packages the machine has already are left at their versions,
# and apt is not run at all when none is missing.
set -eu
case "${1:-}" in
  '') with_tests=false ;;
  test) with_tests=true ;;
  *)
    echo "usage: $0 [test]" >&2
    exit 64
    ;;
esac
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive

# The compiler, CMake, Qt 6 with its display plugins (the window's package
# depends on them; the development packages only recommend them), and libssh,
# found through pkg-config.
packages="cmake make g++ pkg-config libssh-dev qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-qpa-plugins"
if $with_tests; then
  packages="$packages ca-certificates ninja-build git
    libgtest-dev libgmock-dev clang clang-format libclang-rt-14-dev
    attr xvfb xauth python3
    fusefat dosfstools exfat-fuse exfatprogs ntfs-3g sshfs openssh-server openssh-client rsync time
    dpkg-dev file lintian man-db desktop-file-utils appstream
    g++-mingw-w64-x86-64-posix"
fi

# Only what is missing: a machine that has it all needs neither root nor the
# network.
missing=
for package in $packages; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q ' installed$' ||
    missing="$missing $package"
done
[ -n "$missing" ] || exit 0
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends --no-upgrade $missing
