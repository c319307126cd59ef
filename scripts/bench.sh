#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints one markdown table: our figure beside
# the floor measured in the same run, the ratio and the goal. Generated data is kept between
# runs in a temporary folder per build (`--fresh` generates it again). Every program runs in
# several rounds and each row shows the round of the median ratio, with the ratios of all rounds
# beside it, under the machine's CPU and its load average before and after: a figure from a loaded
# machine is not a result.
#   QV_BUILD_DIR     build folder (default: build/)
#   QV_BENCH_ROUNDS  rounds per program (default 3)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}
log=$(mktemp -t qv-bench-XXXXXX.log)

if [ "${1:-}" = "--fresh" ]; then
    # The folder bench/CMakeLists.txt names after the build tree: its name and a hash of its path.
    rm -rf "${TMPDIR:-/tmp}/qv-bench-$(basename "$build")-$(printf '%s' "$build" | md5sum | cut -c1-8)"
fi

bash "$here/scripts/install-deps.sh"
if ! { cmake -S "$here" -B "$build" -DQV_BENCHMARKS=ON >/dev/null &&
       cmake --build "$build" -j "${QV_JOBS:-$(nproc)}" --target qv-benchmarks; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "bench: the build failed (full log in $log)" >&2
    exit 1
fi

export QT_QPA_PLATFORM=offscreen
rounds=${QV_BENCH_ROUNDS:-3}
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
rows=$(mktemp -t qv-bench-rows-XXXXXX)
for round in $(seq 1 "$rounds"); do
    for program in bench_open_month bench_http bench_save_month bench_history bench_putback bench_pg \
        bench_login bench_holidays bench_import_csv bench_feeds bench_changes bench_form \
        bench_year_window bench_explain; do
        exe="$build/bench/$program"
        if [ ! -x "$exe" ]; then
            [ "$round" = 1 ] && echo "bench: $program is not built in this tree" >>"$log"
            continue
        fi
        echo "bench: running $program (round $round of $rounds)" >&2
        if ! "$exe" 2>>"$log" | tee -a "$log" | grep '^@row' >>"$rows"; then
            echo "bench: $program ended with an error in round $round (see $log)" >&2
        fi
    done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

# R8's and R9's programs are built only where the module's units and the server core are.
if ! grep -q $'^@row\tR8\t' "$rows"; then
    printf '@row\tR8\tmonth switch in the main form, offscreen, local SQLite\tnot measured: bench_form is not built in this tree or did not finish (see the log)\t—\t—\t≤ 16 ms median\t—\n' >>"$rows"
fi
if ! grep -q $'^@row\tR9\t' "$rows"; then
    printf '@row\tR9\tyear window opened at 10^7 rows, click to painted, offscreen, local SQLite\tnot measured: bench_year_window is not built in this tree or did not finish (see the log)\t—\t—\t≤ 30 ms median\t—\n' >>"$rows"
fi

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores; load average $load_before before, $load_after after;" \
    "$rounds rounds per row, each row the round of the median ratio."
echo
echo "| row | what | ours | floor | ratio | goal | met? | ratios of the rounds |"
echo "| --- | --- | --- | --- | --- | --- | --- | --- |"
cut -f2- "$rows" | awk -F'\t' -f "$here/scripts/bench-median.awk"
echo
echo "Details and the programs' own output: $log"
rm -f "$rows"
