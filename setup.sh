#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, then builds it.
#   ./setup.sh              install packages, build (Release), start the viewer
#                           on the demo scene
#   ./setup.sh --no-run     install packages and build
#   ./setup.sh --deps-only  install packages only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libstb-dev libsquish-dev
  qt6-base-dev fontconfig fonts-dejavu-core xvfb xauth
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libosmesa6-dev
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--deps-only" ] && exit 0

cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
cmake --build build-release

[ "${1:-}" = "--no-run" ] && exit 0

# The viewer runs in the demo folder, whose SETUP2.INI chooses the demo scene.
DEMO_DIR=build-release/demo
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Built everything. There is no display here: start the viewer under Xvfb with"
  echo "  (cd $DEMO_DIR && xvfb-run -a ../viewer/viewer)"
  exit 0
fi
cd "$DEMO_DIR" && exec ../viewer/viewer
