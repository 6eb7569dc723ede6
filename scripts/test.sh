#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD"
# GUI tests need a display; one virtual X server serves the whole run.
# Several tests run real processes against real-time deadlines (JACK, the ASIO
# host, the USB/IP streams, windows on X): half the cores keep them from starving
# one another, and a test that misses a deadline once is run again.
JOBS="${KALVOR_JOBS:-$(( ($(nproc) + 1) / 2 ))}"
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "$JOBS" --repeat until-pass:3
