#!/bin/sh
# Installs what is missing, builds the mixer program alone (the tests are the
# test command's work) and starts it, as the user who runs this: the mixer keeps
# its settings in that user's home and plays through that user's sound server.
# deps.sh asks sudo for the package installation alone.
set -eu
if [ "$(id -u)" -eq 0 ] && [ "${KALVOR_ALLOW_ROOT:-}" != 1 ]; then
  echo "Mikser root olarak başlatılmaz: ./scripts/run.sh komutunu sudo'suz, kendi kullanıcınızla çalıştırın" \
       "(paketler için sudo'yu kendisi ister). Yine de root olarak: KALVOR_ALLOW_ROOT=1 ./scripts/run.sh" >&2
  exit 1
fi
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
