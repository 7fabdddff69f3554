#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need; only missing ones.
# --video adds ffmpeg, which only `demotool video` and its tests run.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config
  libsdl2-dev libsdl2-mixer-dev libsdl2-ttf-dev fonts-dejavu-core
  libglew-dev libgl1-mesa-dri libgl-dev libimgui-dev
  libpng-dev zlib1g-dev libmp3lame-dev libimagequant-dev libexpat1-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libx11-dev libxdamage-dev xvfb xauth xdotool x11-utils
)
for arg in "$@"; do
  case "$arg" in
    --video) PACKAGES+=(ffmpeg) ;;
    *) echo "usage: $0 [--video]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
