#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD"
# Several tests run real processes against real-time deadlines (JACK, the ASIO
# host, the USB/IP streams, windows on X): half the cores keep them from starving
# one another. Those tests carry the label "realtime" (tests/*/CMakeLists.txt);
# one of them that misses its deadline is run up to twice more. Every other test
# runs once and must pass then.
JOBS="${KALVOR_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
FAILED_LOG=Testing/Temporary/LastTestsFailed.log

# GUI tests need a display; each run gets a virtual X server of its own.
run_ctest() {
    rm -f "$FAILED_LOG"
    xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$JOBS" "$@"
}

# Names of the tests that failed in the last run, one a line.
failed_names() {
    [ -f "$FAILED_LOG" ] && sed 's/^[0-9]*://' "$FAILED_LOG" || true
}

# The lines of $1 that are (or, with -v, are not) lines of $2.
pick() {
    grep -Fx ${3:-} -f "$2" "$1" || true
}

status=0
run_ctest || status=$?
[ "$status" -eq 0 ] && exit 0

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failed_names > "$WORK/failed"
if [ ! -s "$WORK/failed" ]; then
    echo "ctest failed ($status) without naming a failed test" >&2
    exit "$status"
fi
ctest -N -L realtime | sed -n 's/^ *Test *#[0-9]*: //p' > "$WORK/realtime"
pick "$WORK/failed" "$WORK/realtime" -v > "$WORK/hard"
pick "$WORK/failed" "$WORK/realtime" > "$WORK/retry"
cp "$WORK/retry" "$WORK/retried"

for attempt in 2 3; do
    [ -s "$WORK/retry" ] || break
    echo "Real-time tests missed their deadlines; try $attempt of 3:"
    sed 's/^/  /' "$WORK/retry"
    pattern="^($(sed 's/[][\.*^$+?()|]/\\&/g' "$WORK/retry" | paste -sd '|'))\$"
    run_ctest -R "$pattern" || true
    failed_names > "$WORK/retry"
done

pick "$WORK/retried" "$WORK/retry" -v > "$WORK/recovered"
if [ -s "$WORK/recovered" ]; then
    echo "Real-time tests that passed only on a retry:"
    sed 's/^/  /' "$WORK/recovered"
fi
cat "$WORK/hard" "$WORK/retry" > "$WORK/left"
if [ -s "$WORK/left" ]; then
    echo "Tests that failed:"
    sed 's/^/  /' "$WORK/left"
fi
total="$(ctest -N | sed -n 's/^Total Tests: *//p')"
failures="$(wc -l < "$WORK/left")"
echo "ctest: $((total - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
