#!/usr/bin/env bash
# Builds a C host and a C++ host of the public plug-in header with clang and with the build's own
# compiler, every warning an error, and runs both. Usage: plugin_header.sh SOURCE_DIR WORK_DIR CXX
set -euo pipefail
source_dir=$1
work=$2
cxx=$3
mkdir -p "$work"
if ! command -v clang++ >/dev/null || ! command -v clang >/dev/null; then
    echo "plugin_header: clang is not installed (scripts/install-deps.sh installs it)" >&2
    exit 1
fi
flags=(-Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wcast-qual -Wcast-align -Werror
    -I"$source_dir/include")
for compiler in clang++ "$cxx"; do
    name=$(basename "$compiler")
    "$compiler" -std=c++20 "${flags[@]}" -Wold-style-cast -Wshadow \
        "$source_dir/tests/include/plugin_header.cpp" -o "$work/host-cpp-$name"
    "$work/host-cpp-$name"
done
for compiler in clang cc; do
    "$compiler" -std=c11 "${flags[@]}" "$source_dir/tests/include/plugin_header.c" \
        -o "$work/host-c-$compiler"
    "$work/host-c-$compiler"
done
echo "plugin_header: the header builds and runs in C and C++ under clang and $cxx"
