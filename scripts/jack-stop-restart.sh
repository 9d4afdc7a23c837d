#!/bin/sh
# Stops and restarts a private jackd while the song plays, ROUNDS times
# (default 100): the main thread must keep answering every round and the
# restarted server must be picked up again. Runs the model test that does it.
#   scripts/jack-stop-restart.sh [build-folder] [rounds]
set -eu
build=${1:-build}
rounds=${2:-100}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
QT_QPA_PLATFORM=offscreen HOME=$home XDG_RUNTIME_DIR=$home QUILLARO_JACK_STOP_ROUNDS=$rounds \
    "$build/tests/model_tests" --gtest_filter='TimelineJackPlaybackTest.StoppingAndRestarting*'
