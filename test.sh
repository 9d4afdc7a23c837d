#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build_quillaro
cd "${QUILLARO_BUILD_DIR:-build}"
# libjack keeps its metadata in a Berkeley DB under /dev/shm shared by every
# client of this user; a client killed while holding its lock leaves every
# later client waiting for ever. With no JACK server of ours running, no
# client can be using it, so a leftover one is removed.
if ! pgrep -u "$(id -u)" -x jackd >/dev/null; then
  rm -rf "/dev/shm/jack_db-$(id -u)"
fi
# A test that fails is run once more before it counts as failed; the
# closing summary still lists every test that failed twice.
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
