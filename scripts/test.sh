#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (real SQLite files, a PostgreSQL cluster
# that the tests start themselves, real HTTP on 127.0.0.1, Qt widgets on the offscreen platform
# and the host once on a virtual X display of its own), after a short deterministic pass of the
# fuzzers.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}

bash "$here/scripts/install-deps.sh"
# Every source as the committed .clang-format writes it.
find "$here/src" "$here/tests" "$here/bench" "$here/fuzz" "$here/include" \
    \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 clang-format --dry-run -Werror || {
    echo "test: the files above are not formatted; run clang-format -i on them" >&2
    exit 1
}
# No source includes from a layer it must not see.
bash "$here/scripts/check-layers.sh"
# Warnings are errors here, and so in CI; a user's own build only warns.
bash "$here/scripts/build.sh" -DQV_WERROR=ON >"${TMPDIR:-/tmp}/qv-build.log" 2>&1 || {
    tail -n 60 "${TMPDIR:-/tmp}/qv-build.log"
    echo "test: the build failed (full log in ${TMPDIR:-/tmp}/qv-build.log)" >&2
    exit 1
}
# The request decoding, value conversion and statement matching under libFuzzer (clang, ASan and
# UBSan), each a fixed number of runs from the committed corpus. QV_SKIP_FUZZ=1 leaves them out.
if [ "${QV_SKIP_FUZZ:-0}" != 1 ]; then
    QV_FUZZ_MODE=ci bash "$here/fuzz/run.sh" || {
        echo "test: a fuzzer found a fault (see its log in build-fuzz/)" >&2
        exit 1
    }
fi
export QT_QPA_PLATFORM=offscreen
cd "$build"
ctest --output-on-failure -j "${QV_JOBS:-$(nproc)}" "$@"
