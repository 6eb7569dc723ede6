#!/bin/sh
# The start, install and test commands against stand-ins for dpkg, apt, sudo,
# cmake, nproc, Xvfb and the mixer program: what each command runs, in which
# order and for whom.
#   scripts_test.sh SOURCE_TREE CASE
set -eu
SOURCE="$1"
CASE="$2"

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
chmod 755 "$WORK"
mkdir -p "$WORK/tree/scripts" "$WORK/bin"
cp "$SOURCE/scripts/run.sh" "$SOURCE/scripts/deps.sh" "$SOURCE/scripts/build.sh" "$SOURCE/scripts/test.sh" \
   "$WORK/tree/scripts/"
CALLS="$WORK/calls"
: > "$CALLS"
chmod 666 "$CALLS"
BUILD="$WORK/build"
PROGRAM="$BUILD/mixer/program/Kalvor Tessel"

# Every stand-in writes its name and arguments as one line of $CALLS.
recorder() {
  printf '#!/bin/sh\necho "$(basename "$0") $*" >> "%s"\n%s\n' "$CALLS" "${2:-}" > "$1"
  chmod 755 "$1"
}
for name in cmake apt-get xvfb-run ctest; do
  recorder "$WORK/bin/$name"
done
recorder "$WORK/bin/sudo" 'exec "$@"'
recorder "$WORK/bin/nproc" 'echo 8'
recorder "$WORK/bin/dpkg-query" '[ -n "${STUB_MISSING:-}" ] && exit 1; printf "install ok installed"'
placeProgram() {
  mkdir -p "$(dirname "$PROGRAM")"
  chmod -R 755 "$BUILD"
  recorder "$PROGRAM"
}

fail() {
  echo "FAILED: $*" >&2
  echo "--- calls:" >&2
  cat "$CALLS" >&2
  [ -f "$WORK/err" ] && { echo "--- stderr:" >&2; cat "$WORK/err" >&2; }
  exit 1
}
called() { grep -Fqx -- "$1" "$CALLS"; }
calledLike() { grep -Eq -- "$1" "$CALLS"; }

# Runs a copied script with the stand-ins first on PATH and none of the
# settings it reads but those given; its status in $status.
runScript() {
  status=0
  env -u KALVOR_ALLOW_ROOT -u KALVOR_JOBS -u STUB_MISSING PATH="$WORK/bin:/usr/bin:/bin" KALVOR_BUILD_DIR="$BUILD" "$@" > "$WORK/out" 2> "$WORK/err" || status=$?
}

needRoot() {
  if [ "$(id -u)" -ne 0 ] || [ ! -x /usr/bin/setpriv ]; then
    echo "needs root and setpriv" >&2
    exit 77
  fi
}

case "$CASE" in
run_as_root)
  needRoot
  # Refused before anything is installed or built.
  runScript sh "$WORK/tree/scripts/run.sh" --tray
  [ "$status" -ne 0 ] || fail "run.sh as root started"
  grep -Fq "Mikser root olarak başlatılmaz" "$WORK/err" || fail "no refusal line"
  grep -Fq "KALVOR_ALLOW_ROOT=1" "$WORK/err" || fail "the refusal does not name the way round it"
  [ ! -s "$CALLS" ] || fail "run.sh ran something before refusing"
  [ ! -e "$BUILD" ] || fail "run.sh made the build folder before refusing"
  runScript KALVOR_ALLOW_ROOT=yes sh "$WORK/tree/scripts/run.sh"
  [ "$status" -ne 0 ] && [ ! -s "$CALLS" ] || fail "a value other than 1 let root through"

  # Asked for, root gets the whole road: packages, the mixer's build, the mixer.
  placeProgram
  runScript KALVOR_ALLOW_ROOT=1 sh "$WORK/tree/scripts/run.sh" --tray
  [ "$status" -eq 0 ] || fail "run.sh with KALVOR_ALLOW_ROOT=1 ended with $status"
  calledLike '^dpkg-query ' || fail "packages were not looked at"
  called "cmake --build $BUILD -j 8 --target kalvor_program" || fail "the mixer was not built"
  called "Kalvor Tessel --tray" || fail "the mixer was not started with its arguments"
  ;;
run_as_user)
  needRoot
  placeProgram
  chmod -R a+rX "$WORK/tree" "$WORK/bin"
  runScript /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups -- sh "$WORK/tree/scripts/run.sh" --kapat
  [ "$status" -eq 0 ] || fail "run.sh as a user ended with $status"
  called "cmake --build $BUILD -j 8 --target kalvor_program" || fail "the mixer was not built"
  called "Kalvor Tessel --kapat" || fail "the mixer was not started"
  ;;
deps_packages)
  # Everything missing: one apt-get run installs it all, alsa-utils among it
  # (aplay and arecord, which show and test the cables).
  runScript STUB_MISSING=1 sh "$WORK/tree/scripts/deps.sh"
  [ "$status" -eq 0 ] || fail "deps.sh ended with $status"
  calledLike '^apt-get install -y -qq .* alsa-utils( |$)' || fail "alsa-utils is not installed"
  calledLike '^apt-get install -y -qq .* xvfb( |$)' || fail "xvfb is not installed"
  # Everything present: nothing is installed.
  : > "$CALLS"
  runScript sh "$WORK/tree/scripts/deps.sh"
  [ "$status" -eq 0 ] && ! calledLike '^apt-get' || fail "deps.sh installed what was there"
  ;;
test_jobs)
  # The test command builds everything and runs CTest, never the mixer, root or
  # not; KALVOR_JOBS sets both its build's and CTest's parallelism, else all
  # cores build and half of them test.
  placeProgram
  for jobs in 5 ""; do
    : > "$CALLS"
    if [ -n "$jobs" ]; then
      runScript KALVOR_JOBS="$jobs" sh "$WORK/tree/scripts/test.sh"
      build=5 test=5
    else
      runScript sh "$WORK/tree/scripts/test.sh"
      build=8 test=4
    fi
    [ "$status" -eq 0 ] || fail "test.sh (KALVOR_JOBS=$jobs) ended with $status"
    called "cmake --build $BUILD -j $build" || fail "the build did not run at -j $build (KALVOR_JOBS=$jobs)"
    calledLike "^xvfb-run .* ctest --output-on-failure -j $test\$" \
      || fail "CTest did not run at -j $test (KALVOR_JOBS=$jobs)"
    ! calledLike '^Kalvor Tessel' || fail "test.sh started the mixer"
  done
  ;;
*)
  echo "unknown case $CASE" >&2
  exit 2
  ;;
esac
