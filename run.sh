#!/usr/bin/env bash
# Installs what is missing, builds, makes sure a JACK server runs and starts Quillaro.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
install_missing_packages
build_quillaro

if ! jack_lsp >/dev/null 2>&1; then
  echo "Starting a JACK server..."
  if [ -e /dev/snd/pcmC0D0p ]; then
    jackd -d alsa >/tmp/quillaro-jackd-$UID.log 2>&1 &
  else
    jackd -d dummy -r 48000 -p 256 >/tmp/quillaro-jackd-$UID.log 2>&1 &
  fi
  for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  if ! jack_lsp >/dev/null 2>&1; then
    echo "The alsa driver did not start; using the dummy driver."
    jackd -d dummy -r 48000 -p 256 >/tmp/quillaro-jackd-$UID.log 2>&1 &
    for _ in $(seq 50); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
  fi
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: set DISPLAY (or run under xvfb-run) to see the Quillaro window." >&2
  exit 1
fi
exec "${QUILLARO_BUILD_DIR:-build}/quillaro" "$@"
