#!/usr/bin/env bash
# Usage: tools/soak.sh [SECONDS]   (default 600)
#
# Runs the viewer on the shipped texture in a virtual X server for SECONDS
# while a steady stream of mouse motions (1000 a second) and key presses
# reaches its window, samples its resident memory every few seconds, then,
# amid a last burst of motions, asks it to quit with SIGTERM (SDL turns it
# into the same quit event as closing the window). Fails when the resident
# memory grew by more than 5 MiB over the run, when the viewer printed
# anything, when it did not end within 2 s of the request or when its exit
# status is not 0.
#
# The build directory is build/ unless EARTH_BUILD_DIR names another; it is
# configured only when it has never been, and then only the viewer is built
# (start_viewer_under_xvfb, tools/lib/viewer.sh).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/lib/common.sh

seconds=${1:-600}
if ! [[ $seconds =~ ^[0-9]+$ ]] || [ "$seconds" -lt 1 ]; then
    echo "Usage: tools/soak.sh [SECONDS]   (a whole number of seconds, at least 1)" >&2
    exit 2
fi
warmup=10         # seconds of events before the first figure counts
sample_every=5    # seconds between memory samples
bound_kib=5120    # allowed growth of the resident memory
# Per second 1000 mouse motions, in bursts of 50, as a fast mouse reports
# them, and 2 key presses. The viewer takes every waiting event at each frame,
# so the close request at the end must still be seen within a few frames.
motions_per_second=1000
bursts_per_second=20
keys_per_second=2
close_tenths=20 # allowed between the close request and the viewer's end

work=$(mktemp -d)
# SDL logs every event it queues to standard error (level 2: mouse motion
# included), which tells how many of the events sent reached the viewer.
start_viewer_under_xvfb "$work" env SDL_EVENT_LOGGING=2

window=
for _ in $(seq 100); do
    window=$(xdotool search --name '^Earth$' 2>/dev/null | head -n 1) || true
    [ -n "$window" ] && break
    kill -0 "$viewer" 2>/dev/null || break
    sleep 0.1
done
if [ -z "$window" ]; then
    echo "The viewer's window did not appear; its output:" >&2
    cat "$work/stdout" "$work/stderr" >&2
    exit 1
fi
eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT
xdotool windowfocus --sync "$window"

rss_kib() {
    awk '/^VmRSS:/ { print $2 }' "/proc/$viewer/status" 2>/dev/null
}

# One second of events as a single xdotool chain: bursts of motions to
# pseudo-random points inside the window (never twice the same point, which
# would send no motion), key presses spread among them.
keys=(a z space Left Right Up Down Return 1 q)
motions_sent=0
keys_sent=0
point=0
send_one_second() {
    local chain=() k x y pause per_burst per_key
    per_burst=$((motions_per_second / bursts_per_second))
    per_key=$((motions_per_second / keys_per_second))
    # Sending takes about a tenth of the second; the pauses fill most of the rest.
    pause=$(awk "BEGIN { printf \"%.3f\", 0.85 / $bursts_per_second }")
    for ((k = 0; k < motions_per_second; ++k)); do
        point=$((point + 1))
        x=$((X + (point * 7919) % WIDTH))
        y=$((Y + (point * 104729) % HEIGHT))
        chain+=(mousemove "$x" "$y")
        if ((k % per_key == 0)); then
            chain+=(key "${keys[$(((motions_sent + k) % ${#keys[@]}))]}")
        fi
        if (((k + 1) % per_burst == 0)); then
            chain+=(sleep "$pause")
        fi
    done
    xdotool "${chain[@]}"
    motions_sent=$((motions_sent + motions_per_second))
    keys_sent=$((keys_sent + keys_per_second))
}

started=$SECONDS
sent_from_ns=$(date +%s%N)
for ((t = 0; t < warmup; ++t)); do
    send_one_second
done
start_kib=$(rss_kib)
min_kib=$start_kib
max_kib=$start_kib
end_kib=$start_kib
samples=1
next_sample=$((SECONDS + sample_every))
while ((SECONDS - started < warmup + seconds)); do
    if ! kill -0 "$viewer" 2>/dev/null; then
        echo "The viewer ended during the soak; its output:" >&2
        cat "$work/stdout" >&2
        exit 1
    fi
    send_one_second
    if ((SECONDS >= next_sample)); then
        end_kib=$(rss_kib)
        samples=$((samples + 1))
        ((end_kib < min_kib)) && min_kib=$end_kib
        ((end_kib > max_kib)) && max_kib=$end_kib
        next_sample=$((SECONDS + sample_every))
    fi
done
end_kib=$(rss_kib)
((end_kib < min_kib)) && min_kib=$end_kib
((end_kib > max_kib)) && max_kib=$end_kib
duration=$((SECONDS - started - warmup))
elapsed_ms=$((($(date +%s%N) - sent_from_ns) / 1000000))

# The close request comes in the middle of a burst of motions.
burst=()
for ((k = 0; k < motions_per_second; ++k)); do
    burst+=(mousemove $((X + k % WIDTH)) $((Y + k / WIDTH % HEIGHT)))
done
xdotool "${burst[@]}" &
burst_pid=$!
sleep 0.05
close_ns=$(date +%s%N)
end_viewer "$viewer" "$close_tenths"
status=$viewer_status
close_ms=$((($(date +%s%N) - close_ns) / 1000000))
viewer=
wait "$burst_pid" || true

queued_motions=$(grep -c 'SDL EVENT: SDL_MOUSEMOTION' "$work/stderr" || true)
queued_keys=$(grep -c 'SDL EVENT: SDL_KEYDOWN' "$work/stderr" || true)

mib() {
    awk "BEGIN { printf \"%.1f MiB\", $1 / 1024 }"
}
echo "soak: ${duration} s after a ${warmup} s warm-up, $samples samples"
echo "events sent: $motions_sent mouse motions ($((motions_sent * 1000 / elapsed_ms)) per second), $keys_sent key presses (each down and up)"
echo "events SDL queued: $queued_motions mouse motions, $queued_keys key downs"
echo "resident memory: start $(mib "$start_kib"), min $(mib "$min_kib"), max $(mib "$max_kib"), end $(mib "$end_kib")"
echo "growth: $((max_kib - start_kib)) KiB at most (bound $bound_kib KiB)"
echo "exit status: $status, $close_ms ms after the close request"

failed=0
if [ "$status" = timeout ]; then
    echo "FAIL: the viewer did not end within $((close_tenths * 100)) ms of the close request"
    failed=1
elif [ "$status" != 0 ]; then
    echo "FAIL: the viewer's exit status is $status, not 0"
    failed=1
fi
if [ -s "$work/stdout" ]; then
    echo "FAIL: the viewer printed: $(cat "$work/stdout")"
    failed=1
fi
if ((max_kib - start_kib > bound_kib)); then
    echo "FAIL: the resident memory grew by more than $bound_kib KiB"
    failed=1
fi
exit $failed
