#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# only when one is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git git-lfs python3 xz-utils dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  libsqlite3-dev sqlite3 libxxhash-dev xxhash libpcre2-dev nlohmann-json3-dev libpugixml-dev
  libzip-dev libfmt-dev libmimalloc-dev libhivex-dev liblnk-dev libbfio-dev
  qt6-base-dev qt6-base-private-dev libqt6svg6 libgl-dev breeze-icon-theme xvfb xauth metacity x11-utils
  ntfs-3g mtools dosfstools exfatprogs exfat-fuse fuse3 fusefat btrfs-progs unzip zip
  golang-go binutils-mingw-w64-x86-64 icoutils
  xdg-utils
  cups-daemon cups-client libcups2-dev
  python3-openpyxl python3-html5lib libreoffice-calc-nogui
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
