#!/bin/sh
# Installs what building and testing Tandemark needs, from Debian's packages.
set -eu
if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  ca-certificates cmake make ninja-build g++ git pkg-config \
  qt6-base-dev qt6-base-dev-tools libgl-dev \
  libgtest-dev libgmock-dev \
  clang clang-format libclang-rt-14-dev \
  attr xvfb xauth \
  fusefat dosfstools exfat-fuse exfatprogs ntfs-3g sshfs openssh-server openssh-client \
  dpkg-dev file lintian man-db desktop-file-utils appstream
