#!/bin/sh
# Stops a private jackd while the song plays and starts it again, ROUNDS times
# (default 100) by SIGTERM and as many by SIGKILL: every round the restarted
# server must be picked up again by itself (no rescan), and no turn of the main
# thread's event loop may take 100 ms or more. Runs the model test that does it.
#   scripts/jack-stop-restart.sh [build-folder] [rounds]
set -u
build=${1:-build}
rounds=${2:-100}
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
failed=0
for signal in TERM KILL; do
    log=$home/$signal.log
    QT_QPA_PLATFORM=offscreen HOME=$home XDG_RUNTIME_DIR=$home QUILLARO_JACK_STOP_ROUNDS=$rounds \
        QUILLARO_JACK_STOP_SIGNAL=$signal \
        "$build/tests/model_tests" --gtest_filter='TimelineJackPlaybackTest.StoppingAndRestarting*' >"$log" 2>&1
    status=$?
    grep -E 'stop/restart rounds|longest main-thread turn|round [0-9]+|Failure' "$log"
    longest=$(sed -n 's/^longest main-thread turn: \([0-9.]*\) ms$/\1/p' "$log")
    if [ $status != 0 ]; then
        echo "SIG$signal: the test failed (status $status)"
        tail -20 "$log"
        failed=1
    elif [ -z "$longest" ] || ! awk -v ms="$longest" 'BEGIN { exit !(ms < 100) }'; then
        echo "SIG$signal: the main thread was held ${longest:-?} ms"
        failed=1
    fi
done
[ $failed = 0 ] && echo "all rounds back by themselves; no main-thread turn of 100 ms or more"
exit $failed
