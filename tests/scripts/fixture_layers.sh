#!/usr/bin/env bash
# A test of a lower layer builds nothing of the layers above it: in a fresh configure of the
# tree, every target a calendar-rules or toolkit test program depends on (linked or merely
# built first), as CMake writes the build order down, lies outside the server, the suite, the
# module, the host and the tools. A server test is read the same way and must show the server,
# so that a reading that finds nothing cannot pass for a clean tree. Nothing is compiled.
# Usage: fixture_layers.sh SOURCE_DIR WORK_DIR CXX_COMPILER
set -euo pipefail
source_dir=$1
work=$2
cxx=$3
rm -rf "$work"
mkdir -p "$work"
# The target graph does not depend on the generator; the makefiles write it as plain rules
# ("<folder>/CMakeFiles/<target>.dir/all: <folder>/CMakeFiles/<dependency>.dir/all").
if ! cmake -S "$source_dir" -B "$work/build" -G "Unix Makefiles" -DCMAKE_CXX_COMPILER="$cxx" \
    -DBUILD_TESTING=ON -DQV_BENCHMARKS=OFF >"$work/configure.log" 2>&1; then
    echo "fixture_layers: the fresh configure failed:" >&2
    cat "$work/configure.log" >&2
    exit 1
fi
rules=$work/build/CMakeFiles/Makefile2

# Every target the named one needs before it can be built, one "<folder>/CMakeFiles/<name>"
# a line.
needs() {
    awk -v wanted="$1" '
        $1 ~ /\.dir\/all:$/ && $2 ~ /\.dir\/all$/ {
            from = $1; sub(/\.dir\/all:$/, "", from)
            to = $2; sub(/\.dir\/all$/, "", to)
            edges[from] = edges[from] " " to
            n = split(from, parts, "/")
            if (parts[n] == wanted) start = from
        }
        END {
            if (start == "") exit 2
            queue[1] = start; seen[start] = 1; head = 1; tail = 1
            while (head <= tail) {
                count = split(edges[queue[head++]], next_ones, " ")
                for (i = 1; i <= count; i++) {
                    if (!(next_ones[i] in seen)) {
                        seen[next_ones[i]] = 1
                        queue[++tail] = next_ones[i]
                        print next_ones[i]
                    }
                }
            }
        }' "$rules"
}

above='^src/(server|suite|module|host|tools)/'

read_needs() { # target: its needs in $work/<target>.needs
    if ! needs "$1" >"$work/$1.needs"; then
        echo "fixture_layers: $1 is not among the targets of the fresh configure" >&2
        exit 1
    fi
}

read_needs test_server_Dsn
if ! grep -Eq '^src/server/' "$work/test_server_Dsn.needs"; then
    echo "fixture_layers: test_server_Dsn shows no server among its needs; the reading is wrong" >&2
    exit 1
fi

failed=0
for target in test_easter test_holidayengine test_tdatetime test_tdataset test_widgets_forms; do
    read_needs "$target"
    if grep -Eq "$above" "$work/$target.needs"; then
        echo "fixture_layers: $target builds layers above its own:" >&2
        grep -E "$above" "$work/$target.needs" | grep -v "_autogen$" | sed "s|/CMakeFiles/| |" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    exit 1
fi
echo "fixture_layers: the calendar and toolkit tests build nothing above their layer"
