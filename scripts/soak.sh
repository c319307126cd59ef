#!/usr/bin/env bash
# The soak tier, on demand (about an hour): the reliability tests at soak sizes and the fuzzers,
# all side by side, printing their figures at the end.
#   - 64 clients saving for 30 minutes on their own types, then 32 for 15 on one shared type,
#     on SQLite and on PostgreSQL at the same time;
#   - 32 clients of the client dataset layer on the same new months of one type, half saving
#     them as the editor does, half opening them, for 30 minutes on both engines at once;
#   - 500 SIGKILL cycles of a qgncalen-server under 8 saving clients, 500 more under 16 with
#     the kills close together (while changes wait to share a commit), then as many immediate
#     stops of PostgreSQL under the same load;
#   - 20 failovers of a PostgreSQL primary to its synchronous standby (stopped at once, the
#     standby promoted, the old primary rebuilt behind it), back and forth, under two servers
#     and six savers, printing what was acknowledged, lost, duplicated, failed falsely, and the
#     slowest recovery after a promotion;
#   - the largest requests the bounds allow (fills of 40 types for ten years, previews of 100
#     local rules of 500 dates) for 10 minutes beside a client logging in and reading;
#   - 150 connections failing logins with new user codes from as many addresses of
#     127.0.0.0/8 for ten minutes, while a client reads;
#   - each libFuzzer target for an hour;
#   - then, alone on the machine so that its figures are its own, the HTTP front under its
#     attacks at full size (scripts/front-attacks.py: endless chunked bodies on two connections,
#     1000 slow connections from five addresses, the same with a soft limit of 512 open files,
#     400 unread hundred-year replies, 32 clients of mixed load), a minute each, with a
#     well-behaved client's p50/p99 and failures before, during and after, and the peak memory.
# QV_SOAK_CLIENTS, QV_SOAK_SHARED_CLIENTS, QV_SOAK_SECONDS, QV_SOAK_CRASHES, QV_SOAK_FAILOVERS,
# QV_SOAK_LIMITS_SECONDS, QV_SOAK_FUZZ_SECONDS and QV_SOAK_ATTACK_SECONDS change the sizes.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build-soak}

bash "$here/scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DQV_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_reliability_ConcurrentSaves \
    test_reliability_CrashRestart test_reliability_CrashRestartPg \
    test_reliability_SharedMonths test_reliability_RequestLimits test_reliability_LoginFlood \
    test_reliability_Failover qgncalen-server >/dev/null

export QV_REL_CLIENTS=${QV_SOAK_CLIENTS:-64}
export QV_REL_SECONDS=${QV_SOAK_SECONDS:-1800}
export QV_REL_CRASHES=${QV_SOAK_CRASHES:-500}
export QV_REL_SHARED_CLIENTS=${QV_SOAK_SHARED_CLIENTS:-32}
export QV_REL_SHARED_SECONDS=$QV_REL_SECONDS
fuzz_seconds=${QV_SOAK_FUZZ_SECONDS:-3600}
# A hundred fills at the bound leave some 2.5 GB in the test's database.
export QV_REL_LIMITS_SECONDS=${QV_SOAK_LIMITS_SECONDS:-600}
export QV_REL_LIMITS_FILLS=100
logs=$(mktemp -d "${TMPDIR:-/tmp}/qv-soak-XXXXXX")
tests="$build/tests/reliability"
echo "soak: $QV_REL_CLIENTS clients, $QV_REL_SECONDS s per own-type run," \
    "$QV_REL_SHARED_CLIENTS dataset clients on shared new months, $QV_REL_CRASHES crash" \
    "cycles, $fuzz_seconds s per fuzz target; logs in $logs"

names=(sqlite-saves postgresql-saves shared-months crashes login-flood fuzz request-limits
    failovers)
"$tests/test_reliability_ConcurrentSaves" --gtest_filter='*/SQLite' >"$logs/sqlite-saves.log" 2>&1 &
pids=($!)
"$tests/test_reliability_ConcurrentSaves" --gtest_filter='*/PostgreSQL' \
    >"$logs/postgresql-saves.log" 2>&1 &
pids+=($!)
{ "$tests/test_reliability_SharedMonths" --gtest_filter='*/SQLite' &
    "$tests/test_reliability_SharedMonths" --gtest_filter='*/PostgreSQL' &
    status=0
    wait -n || status=1
    wait -n || status=1
    exit $status; } >"$logs/shared-months.log" 2>&1 &
pids+=($!)
{ "$tests/test_reliability_CrashRestart" && "$tests/test_reliability_CrashRestartPg"; } \
    >"$logs/crashes.log" 2>&1 &
pids+=($!)
QV_REL_LOGIN_ATTACKERS=150 QV_REL_LOGIN_READS=6000 \
    "$tests/test_reliability_LoginFlood" --gtest_filter='LoginFlood.*' >"$logs/login-flood.log" 2>&1 &
pids+=($!)
bash "$here/fuzz/run.sh" "$fuzz_seconds" >"$logs/fuzz.log" 2>&1 &
pids+=($!)
"$tests/test_reliability_RequestLimits" --gtest_filter='RequestLimitsLoad.*' \
    >"$logs/request-limits.log" 2>&1 &
pids+=($!)
QV_REL_FAILOVERS=${QV_SOAK_FAILOVERS:-20} "$tests/test_reliability_Failover" \
    >"$logs/failovers.log" 2>&1 &
pids+=($!)

status=0
for i in "${!names[@]}"; do
    if ! wait "${pids[$i]}"; then
        echo "soak: ${names[$i]} failed, see $logs/${names[$i]}.log"
        status=1
    fi
done
QV_ATTACK_SECONDS=${QV_SOAK_ATTACK_SECONDS:-60} python3 "$here/scripts/front-attacks.py" \
    "$build/src/server/qgncalen-server" >"$logs/front-attacks.log" 2>&1 || {
    echo "soak: front-attacks failed, see $logs/front-attacks.log"
    status=1
}
cat "$logs/front-attacks.log"
for name in "${names[@]}"; do
    grep -hE '^\[ figures \]|FAILED|^== |^stat::number_of_executed_units|DONE|fallo' \
        "$logs/$name.log" || true
done
echo "soak: full output in $logs"
exit $status
