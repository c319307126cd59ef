#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (a build directory of their own) and runs each for
# SECONDS (default 60), the targets side by side, on a copy of its committed corpus; a crash, a
# leak or a sanitizer report stops that target and fails the run, its input left in the build
# directory.
# Usage: fuzz/run.sh [SECONDS] [TARGET...]
#   QV_FUZZ_MODE=ci  instead of a time, a fixed seed and a fixed number of runs per target (about
#                    a minute each here) on a fresh copy of the corpus: the test command runs
#                    this. Runs repeat closely, not exactly: the fuzzed server's clock and its
#                    random session token steer coverage a little differently each time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${QV_FUZZ_DIR:-$here/../build-fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(fuzz_request fuzz_values fuzz_statements fuzz_holidays fuzz_dayfiles)
fi

QV_WITH_SANITIZERS=1 bash "$here/../scripts/install-deps.sh"
cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DQV_WERROR=ON >/dev/null
cmake --build "$build" -j "${QV_JOBS:-$(nproc)}" --target "${targets[@]}" >/dev/null

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mode=${QV_FUZZ_MODE:-time}

# Runs one target on its working corpus; its output goes to its own log.
run_target() {
    local target=$1 corpus_name=${1#fuzz_} limit
    local work="$build/corpus-$corpus_name"
    if [ "$mode" = ci ]; then
        rm -rf "$work"
        local runs
        case "$target" in
        fuzz_request) runs=150000 ;;
        fuzz_values) runs=100000 ;;
        fuzz_holidays) runs=600000 ;;
        fuzz_dayfiles) runs=60000 ;;
        *) runs=1500000 ;;
        esac
        limit=(-seed=1 -runs="$runs")
    else
        limit=(-max_total_time="$seconds")
    fi
    mkdir -p "$work" "$build/crashes-$corpus_name"
    cp -n "$here/corpus/$corpus_name/"* "$work/" 2>/dev/null || true
    "$build/$target" "${limit[@]}" -timeout=10 -rss_limit_mb=4096 \
        -max_len=65536 -print_final_stats=1 \
        -artifact_prefix="$build/crashes-$corpus_name/" "$work" >"$build/$target.log" 2>&1
}

report() {
    local target=$1 status=$2
    if [ "$status" -ne 0 ]; then
        echo "$target: fallo; ver $build/$target.log y $build/crashes-${target#fuzz_}/"
        return 1
    fi
    echo "== $target"
    grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$build/$target.log" | tail -2
}

# Side by side, one core each: an hour per target takes an hour.
if [ "$mode" = ci ]; then
    echo "== ${targets[*]}: a fixed number of runs each with seed 1, side by side"
else
    echo "== ${targets[*]}: $seconds s each, side by side"
fi
pids=()
for target in "${targets[@]}"; do
    run_target "$target" &
    pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    report "${targets[$i]}" "$status" || failed=1
done
exit $failed
