#!/usr/bin/env bash
# The soak tier, on demand (at most about 60 minutes): the reliability tests at soak sizes,
# printing their figures at the end.
#   64 clients saving for 30 minutes per engine on their own types (15 on a shared one), and 500
#   SIGKILL cycles of a qgncalen-server under 8 saving clients, and as many immediate stops of
#   PostgreSQL under the same load.
# QV_SOAK_CLIENTS, QV_SOAK_SECONDS and QV_SOAK_CRASHES change the sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build-soak}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DQV_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_reliability_ConcurrentSaves \
    test_reliability_CrashRestart test_reliability_CrashRestartPg >/dev/null

export QV_REL_CLIENTS=${QV_SOAK_CLIENTS:-64}
export QV_REL_SECONDS=${QV_SOAK_SECONDS:-900}
export QV_REL_CRASHES=${QV_SOAK_CRASHES:-500}
log=$(mktemp "${TMPDIR:-/tmp}/qv-soak-XXXXXX.log")
status=0
for test in test_reliability_ConcurrentSaves test_reliability_CrashRestart \
    test_reliability_CrashRestartPg; do
    "$build/tests/reliability/$test" >>"$log" 2>&1 || status=1
done
echo "soak: $QV_REL_CLIENTS clients, $QV_REL_SECONDS s per own-type run, $QV_REL_CRASHES crash cycles"
grep -E '^\[ figures \]|FAILED' "$log" || true
echo "soak: full output in $log"
exit $status
