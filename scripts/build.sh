#!/usr/bin/env bash
# Configures and builds the project into build/ (or $QV_BUILD_DIR).
#   QV_TARGETS  the targets to build, separated by spaces (default: all, tests and benchmarks too)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}
jobs=${QV_JOBS:-$(nproc)}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=${QV_BUILD_TYPE:-RelWithDebInfo} "$@" >/dev/null
targets=()
for target in ${QV_TARGETS:-}; do
    targets+=(--target "$target")
done
cmake --build "$build" -j "$jobs" "${targets[@]}"
