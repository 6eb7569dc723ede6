#!/bin/sh
# Configures and builds everything into build/ (or $KALVOR_BUILD_DIR).
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
JOBS="${KALVOR_JOBS:-$(nproc)}"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$BUILD" -j "$JOBS"
