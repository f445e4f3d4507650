#!/usr/bin/env bash
# Installs the Debian 12 packages the project needs, then builds it.
#   ./setup.sh              install packages and build (Release)
#   ./setup.sh --deps-only  install packages only
set -euo pipefail
cd "$(dirname "$0")"

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  zlib1g-dev libdeflate-dev libpng-dev libjpeg62-turbo-dev libstb-dev libsquish-dev
  qt6-base-dev fontconfig fonts-dejavu-core
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev
  libgtest-dev libgmock-dev libbenchmark-dev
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

echo "Built the engine library, the KAV archive utility (build-release/kav_utility/kav_utility), the texture plug-in and the benchmarks. The viewer is not written yet; run ./run_tests.sh for the tests."
