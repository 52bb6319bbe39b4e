#!/usr/bin/env bash
# Configures and builds into BUILD_DIR (default: build). Extra args go to cmake.
# Warnings stay warnings unless -DZUV_WERROR=ON is given (the test command
# gives it; the build folder then keeps it).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
gen=()
command -v ninja > /dev/null 2>&1 && [ ! -f "$build/Makefile" ] && gen=(-G Ninja)
# The configure output is a build's own file: it lives in the build folder.
mkdir -p "$build"
cmake -S "$root" -B "$build" "${gen[@]}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@" > "$build/cmake-configure.log" 2>&1 \
  || { cat "$build/cmake-configure.log" >&2; exit 1; }
# Twice the cores and two more: on a busy machine the build keeps its share
# of the cores, and a job waiting on the disk leaves none idle.
cmake --build "$build" -j "${ZUV_BUILD_JOBS:-$(($(nproc) * 2 + 2))}" ${ZUV_BUILD_TARGETS:+--target $ZUV_BUILD_TARGETS}
