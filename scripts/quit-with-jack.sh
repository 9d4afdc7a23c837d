#!/bin/sh
# Starts the program on a private jackd (dummy driver) and quits it with
# SIGTERM a few seconds after its MIDI ports exist, COUNT times (default 100). Every run must
# end by itself with status 0; a crash or a hang is counted and reported.
#   scripts/quit-with-jack.sh [build-folder] [count]
set -u
build=${1:-build}
count=${2:-100}
server=quillaro-quit-$$
work=$(mktemp -d)
export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=$server
jackd -n "$server" -d dummy -r 48000 -p 256 >"$work/jackd.log" 2>&1 &
jackd_pid=$!
trap 'kill $jackd_pid 2>/dev/null; wait $jackd_pid 2>/dev/null; rm -rf "$work"' EXIT
timeout 20 jack_wait -s "$server" -w >/dev/null || { echo "jackd did not start"; cat "$work/jackd.log"; exit 2; }

ok=0 crashed=0 hung=0 noports=0
for i in $(seq 1 "$count"); do
    home=$work/home$i
    mkdir -m 700 "$home"
    HOME=$home TMPDIR=$home XDG_RUNTIME_DIR=$home QT_QPA_PLATFORM=offscreen \
        "$build/quillaro" >"$work/run.log" 2>&1 &
    pid=$!
    up=0
    # At most a minute, however long each look takes: jack_lsp can wait for
    # ever on a server that does not answer, so each look gets 5 s.
    deadline=$(($(date +%s) + 60))
    while [ "$(date +%s)" -lt $deadline ]; do
        if timeout 5 jack_lsp -s "$server" 2>/dev/null | grep -q 'QuillaroClient:QuillaroOut1'; then up=1; break; fi
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
    done
    [ $up = 1 ] || noports=$((noports + 1))
    # The ports come up before the window has installed its SIGTERM handling.
    sleep 3
    kill -TERM $pid 2>/dev/null
    ended=0
    for _ in $(seq 1 600); do
        kill -0 $pid 2>/dev/null || { ended=1; break; }
        sleep 0.1
    done
    if [ $ended = 0 ]; then
        hung=$((hung + 1))
        echo "run $i: no exit 60 s after SIGTERM"
        kill -KILL $pid 2>/dev/null
    fi
    wait $pid
    status=$?
    if [ $ended = 1 ] && [ $status = 0 ]; then
        ok=$((ok + 1))
    elif [ $ended = 1 ]; then
        crashed=$((crashed + 1))
        echo "run $i: exit status $status"
        tail -5 "$work/run.log"
    fi
    rm -rf "$home"
done
echo "quits: $count, clean: $ok, crashed: $crashed, hung: $hung, ports missing before quit: $noports"
[ $ok = "$count" ]
