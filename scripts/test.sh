#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (real SQLite files, a PostgreSQL cluster
# that the tests start themselves, real HTTP on 127.0.0.1, Qt widgets on the offscreen platform).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}

bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh" >"${TMPDIR:-/tmp}/qv-build.log" 2>&1 || {
    tail -n 60 "${TMPDIR:-/tmp}/qv-build.log"
    echo "test: the build failed (full log in ${TMPDIR:-/tmp}/qv-build.log)" >&2
    exit 1
}
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" "$@"
