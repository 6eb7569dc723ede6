#!/bin/sh
# Installs what is missing, builds, and starts the mixer program.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${KALVOR_BUILD_DIR:-$ROOT/build}"
"$ROOT/scripts/deps.sh"
"$ROOT/scripts/build.sh"
PROGRAM="$BUILD/mixer/program/Kalvor Tessel"
if [ -x "$PROGRAM" ]; then
  exec "$PROGRAM" "$@"
fi
echo "Mikser programi henuz yok. Derlenen programlar:"
find "$BUILD" -maxdepth 4 -type f -perm -u+x ! -name '*.so' ! -path '*/CMakeFiles/*' -newer "$ROOT/CMakeLists.txt" \
  -printf '  %P\n' | sort
