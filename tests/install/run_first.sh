#!/usr/bin/env bash
# The demonstration's first run as a new user meets it, with a cmake that only notes what it is
# asked: run.sh says what it compiles and where the log goes before the long build, and asks
# for what the demonstration shows, not for every test and benchmark.
#   run_first.sh SOURCE_DIR
set -euo pipefail
source_dir=$1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FALLO: $*" >&2; exit 1; }

mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<'FAKE'
#!/bin/sh
echo "$*" >>"$QV_FAKE_CMAKE_LOG"
FAKE
chmod +x "$work/bin/cmake"

status=0
PATH="$work/bin:$PATH" QV_FAKE_CMAKE_LOG="$work/cmake.log" QV_BUILD_DIR="$work/build" \
    QV_DATA_DIR="$work/data" TMPDIR="$work" bash "$source_dir/scripts/run.sh" \
    >"$work/out" 2>"$work/err" || status=$?
# Nothing was really built, so the run stops where it looks for the programs.
[ "$status" -eq 1 ] || fail "run.sh ended with $status: $(cat "$work/out" "$work/err")"
grep -q 'no está compilado' "$work/err" || fail "run.sh stopped elsewhere: $(cat "$work/err")"

first=$(head -n 1 "$work/out")
case $first in
*compilando*"registro en $work/qv-build.log"*) ;;
*) fail "the first line does not say what is compiled and where the log is: «$first»" ;;
esac

built=$(grep -- '--build' "$work/cmake.log") || fail "no build was asked: $(cat "$work/cmake.log")"
for target in qgncalen-server quorva-host CGnCalen; do
    echo "$built" | grep -q -- "--target $target\( \|$\)" || fail "the build leaves out $target: $built"
done
[ "$(echo "$built" | grep -o -- '--target' | wc -l)" -eq 3 ] ||
    fail "the build asks for more than the demonstration shows: $built"
echo "primera ejecución de run.sh: correcta"
