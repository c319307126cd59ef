#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer (the QV_SANITIZE
# option, in a build directory of its own), then the server's and the reliability tier's tests
# under ThreadSanitizer. Both builds use clang, whose runtimes come with libclang-rt-14-dev.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
asan=${QV_ASAN_DIR:-$here/build-asan}
tsan=${QV_TSAN_DIR:-$here/build-tsan}
jobs=${QV_JOBS:-$(nproc)}

QV_WITH_SANITIZERS=1 bash "$here/scripts/install-deps.sh"
export QT_QPA_PLATFORM=offscreen

cmake -S "$here" -B "$asan" -DCMAKE_CXX_COMPILER=clang++ -DQV_SANITIZE=ON -DQV_BENCHMARKS=OFF -DQV_WERROR=ON \
    >/dev/null
cmake --build "$asan" -j "$jobs" >/dev/null
# Leaks are reported at exit; a report fails the test that caused it.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    LSAN_OPTIONS=suppressions=$here/scripts/lsan.supp \
    ctest --test-dir "$asan" --output-on-failure -j "$jobs"

cmake -S "$here" -B "$tsan" -DCMAKE_CXX_COMPILER=clang++ -DQV_BENCHMARKS=OFF -DQV_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
    >/dev/null
cmake --build "$tsan" -j "$jobs" --target test_server_Application test_server_HttpFront \
    test_server_Sessions test_server_WorkingDays test_reliability_ConcurrentSaves >/dev/null
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$here/scripts/tsan.supp \
    ctest --test-dir "$tsan" --output-on-failure -j "$jobs" \
    -R 'Engines/(ServerApp|Http|ConcurrentSaves)|Sessions|WorkingDays'
echo "sanitize: ASan+UBSan suite and TSan server tests clean"
