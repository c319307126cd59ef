#!/usr/bin/env bash
# Builds and runs every benchmark under bench/ and prints one markdown table: our figure beside
# the floor measured in the same run, the ratio and the goal. Generated data is kept between
# runs in a temporary folder per build (`--fresh` generates it again).
#   QV_BUILD_DIR  build folder (default: build/)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${QV_BUILD_DIR:-$here/build}
log=$(mktemp -t qv-bench-XXXXXX.log)

if [ "${1:-}" = "--fresh" ]; then
    rm -rf "${TMPDIR:-/tmp}/qv-bench-$(basename "$build")"
fi

bash "$here/scripts/install-deps.sh"
if ! { cmake -S "$here" -B "$build" -DQV_BENCHMARKS=ON >/dev/null &&
       cmake --build "$build" -j "${QV_JOBS:-$(nproc)}" --target qv-benchmarks; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "bench: the build failed (full log in $log)" >&2
    exit 1
fi

export QT_QPA_PLATFORM=offscreen
rows=$(mktemp -t qv-bench-rows-XXXXXX)
for program in bench_open_month bench_http bench_save_month bench_history bench_pg bench_login bench_holidays bench_import_csv \
    bench_form bench_year_window; do
    exe="$build/bench/$program"
    if [ ! -x "$exe" ]; then
        echo "bench: $program is not built in this tree" >>"$log"
        continue
    fi
    echo "bench: running $program" >&2
    if ! "$exe" 2>>"$log" | tee -a "$log" | grep '^@row' >>"$rows"; then
        echo "bench: $program ended with an error (see $log)" >&2
    fi
done

# R8's and R9's programs are built only where the module's units and the server core are.
if ! grep -q $'^@row\tR8\t' "$rows"; then
    printf '@row\tR8\tmonth switch in the main form, offscreen, local SQLite\tnot measured: bench_form is not built in this tree or did not finish (see the log)\t—\t—\t≤ 16 ms median\t—\n' >>"$rows"
fi
if ! grep -q $'^@row\tR9\t' "$rows"; then
    printf '@row\tR9\tyear window opened at 10^7 rows, click to painted, offscreen, local SQLite\tnot measured: bench_year_window is not built in this tree or did not finish (see the log)\t—\t—\t≤ 30 ms median\t—\n' >>"$rows"
fi

echo "| row | what | ours | floor | ratio | goal | met? |"
echo "| --- | --- | --- | --- | --- | --- | --- |"
cut -f2- "$rows" | awk -F'\t' '{ printf "| %s | %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6, $7 }'
echo
echo "Details and the programs' own output: $log"
rm -f "$rows"
