#!/bin/sh
# Installs what is missing, builds, and runs every test.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
cd "$BUILD"
# GUI tests need a display; one virtual X server serves the whole run.
exec xvfb-run -a -s "-screen 0 1920x1080x24" ctest --output-on-failure -j "${KALVOR_JOBS:-$(nproc)}"
