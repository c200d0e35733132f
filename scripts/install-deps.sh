#!/usr/bin/env bash
# Installs the Debian packages Morvo needs to build, test and run. Safe to run again.
set -euo pipefail

packages=(
  g++ cmake ninja-build make pkg-config
  libgtest-dev libgmock-dev
  qt6-base-dev qt6-base-dev-tools libqt6svg6 qt6-qpa-plugins qt6-wayland libgl-dev libxkbcommon-dev
  libplist-dev libssl-dev libicu-dev uuid-dev
  fonts-inter fonts-material-design-icons-iconfont fonts-dejavu-core
  xvfb xauth x11-utils openbox weston dbus desktop-file-utils appstream python3-gi gir1.2-glib-2.0 dpkg-dev lintian
  clang libclang-rt-14-dev clang-format
  python3 btrfs-progs e2fsprogs util-linux
  python3-fusepy
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "Run this as root (sudo is not installed)." >&2; exit 1; }
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
