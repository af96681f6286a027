#!/usr/bin/env bash
# Installs every Debian package that building, testing and running vandrel needs.
# Does nothing when all of them are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config lld
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libtomlplusplus-dev libfmt-dev zlib1g-dev libstb-dev
  # the TOML library the readers used before, for the readers' benchmark only
  libtoml11-dev
  liblzma-dev libzstd-dev libflac-dev
  xorriso xdelta3 tcc
  gcc-mipsel-linux-gnu binutils-mipsel-linux-gnu qemu-user
  xvfb xauth libgl1-mesa-dri libglx-mesa0 mesa-utils openbox xdotool x11-utils
  netcat-openbsd
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
