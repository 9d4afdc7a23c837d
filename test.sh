#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build_quillaro
cd "${QUILLARO_BUILD_DIR:-build}"
# A test that fails is run once more before it counts as failed; the
# closing summary still lists every test that failed twice.
ctest --output-on-failure -j "$(nproc)" --timeout 600 --repeat until-pass:2
