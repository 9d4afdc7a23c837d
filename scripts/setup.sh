#!/usr/bin/env bash
# Installs the Debian packages Quillaro needs (only the missing ones), then
# configures and builds into ./build. Sourced by run.sh and test.sh.
set -euo pipefail

QUILLARO_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-translations-l10n libgl-dev
  nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  jackd2 libjack-jackd2-dev
  libfluidsynth-dev fluid-soundfont-gm fluidsynth
  liblilv-dev lv2-dev libx11-dev mda-lv2 drumgizmo setbfree
  lame ffmpeg
  python3 python3-mido
  xvfb xauth
  fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
)

install_missing_packages() {
  local missing=()
  for p in "${QUILLARO_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    export DEBIAN_FRONTEND=noninteractive
    # jackd2 asks about real-time priority otherwise.
    echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

build_quillaro() {
  local build_dir="${QUILLARO_BUILD_DIR:-build}"
  local jobs
  jobs=$(nproc)
  if [ ! -f "$build_dir/build.ninja" ]; then
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  fi
  cmake --build "$build_dir" -j "$jobs"
}
