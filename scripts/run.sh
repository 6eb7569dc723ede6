#!/bin/sh
# Installs what is missing, builds the mixer program alone (the tests are the
# test command's work) and starts it.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh" kalvor_program
PROGRAM="$BUILD/mixer/program/Kalvor Tessel"
if [ -x "$PROGRAM" ]; then
  exec "$PROGRAM" "$@"
fi
echo "Mikser programi derlenemedi: $PROGRAM yok." >&2
exit 1
