#!/usr/bin/env bash
# The cash desk's sync worker life cycle under ThreadSanitizer: builds only
# its test in a thread-sanitizer build (TSAN_BUILD_DIR, default build-tsan)
# and runs it against the test servers named by ZUV_TEST_DB_* / ZUV_TEST_DB2_*
# (scripts/test.sh starts them and calls this after the suite).
#   scripts/test-tsan.sh [build|run]   only its build, or only its run
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
step=${1:-all}
if [ "$step" != run ]; then
  gen=()
  command -v ninja > /dev/null 2>&1 && [ ! -f "$build/Makefile" ] && gen=(-G Ninja)
  # -O1 and line tables: what ThreadSanitizer needs for its reports, in less
  # build time than the shipped -O2 -g.
  # One test is built here: a precompiled header for it alone would not pay.
  cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUV_SANITIZE=thread \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DZUV_PCH=OFF \
    > "$build.cmake.log" 2>&1 || { cat "$build.cmake.log" >&2; exit 1; }
  cmake --build "$build" -j "${ZUV_BUILD_JOBS:-$(($(nproc) + 2))}" --target test_zuvf_worker
fi
[ "$step" != build ] || exit 0
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
cd "$build"
ctest --output-on-failure -R '^test_zuvf_worker$'
