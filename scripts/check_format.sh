#!/bin/sh
# Fails when a tracked C++ file differs from what clang-format-14 makes of it;
# prints the files and lines that differ. Run from anywhere.
set -eu
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
git ls-files -z '*.cpp' '*.h' | xargs -0 -P "$(nproc)" -n 20 clang-format-14 --dry-run --Werror
