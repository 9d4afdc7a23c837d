#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build_quillaro
cd "${QUILLARO_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 600
