#!/usr/bin/env bash
# The test command: installs what is missing, builds, starts two private
# MariaDB servers (global and a till's local database), runs every test with
# CTest and stops the servers. Non-zero exit on any failure.
#   scripts/test.sh [ctest args...]      e.g. scripts/test.sh -R test_logger
# Environment: BUILD_DIR, ZUV_SANITIZE ("address,undefined" or "thread").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
extra=()
if [ -n "${ZUV_SANITIZE:-}" ]; then
  build=${BUILD_DIR:-$root/build-san}
  extra=(-DZUV_SANITIZE="$ZUV_SANITIZE")
  # An undefined-behaviour report fails its test, as an address report does.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
  export TSAN_OPTIONS=${TSAN_OPTIONS:-second_deadlock_stack=1}
fi
# A new compiler warning fails the run.
BUILD_DIR="$build" "$root/scripts/build.sh" -DZUV_WERROR=ON "${extra[@]}"
tsan="" tsanpid=""

# The test servers keep their data in memory where the machine has room: on
# a busy disk every CREATE TABLE waits for its fsync, and the suite makes
# thousands of them. ZUV_TEST_TMP names another place.
tmproot=${ZUV_TEST_TMP:-}
if [ -z "$tmproot" ]; then
  tmproot=/tmp
  shmfree=$(df -Pk /dev/shm 2>/dev/null | awk 'NR==2 {print $4}')
  [ -w /dev/shm ] && [ "${shmfree:-0}" -gt $((3 * 1024 * 1024)) ] && tmproot=/dev/shm
fi
dbroot=$(mktemp -d "$tmproot/zuv-testdb.XXXXXX")
# Further test peers: scripts/test.d/NAME.sh "start DIR" prints export lines,
# "stop DIR" stops what it started.
peers=()
end_tree() { # pid: it and every process under it
  local c
  for c in $(pgrep -P "$1"); do end_tree "$c"; done
  kill "$1" 2> /dev/null || true
}
cleanup() {
  [ -z "$tsanpid" ] || { end_tree "$tsanpid"; wait "$tsanpid" 2> /dev/null; } || true
  for p in "${peers[@]}"; do "$p" stop "$dbroot/$(basename "$p" .sh)" || true; done
  "$root/scripts/dbserver.sh" stop "$dbroot/s1" || true
  "$root/scripts/dbserver.sh" stop "$dbroot/s2" || true
  rm -rf "$dbroot"
}
trap cleanup EXIT
# The whole suite also runs the sync worker's life cycle under
# ThreadSanitizer: built and run beside the suite, which mostly waits on its
# servers (a run that ends first ends it), and told after it.
if [ $# -eq 0 ] && [ -z "${ZUV_SANITIZE:-}" ]; then
  tsan=${TSAN_BUILD_DIR:-$(cd "$build" && pwd)-tsan}
  mkdir -p "$tsan"
fi
s1=$("$root/scripts/dbserver.sh" start "$dbroot/s1") || exit 1
s2=$("$root/scripts/dbserver.sh" start "$dbroot/s2") || exit 1
eval "$(sed 's/^ZUV_DB_/export ZUV_TEST_DB_/' <<< "$s1")"
eval "$(sed 's/^ZUV_DB_/export ZUV_TEST_DB2_/' <<< "$s2")"
for p in "$root"/scripts/test.d/*.sh; do
  [ -e "$p" ] || continue
  peers+=("$p")
  penv=$("$p" start "$dbroot/$(basename "$p" .sh)") || exit 1
  eval "$penv"
done
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
if [ -n "$tsan" ]; then
  TSAN_BUILD_DIR="$tsan" "$root/scripts/test-tsan.sh" > "$tsan.log" 2>&1 < /dev/null &
  tsanpid=$!
fi
cd "$build"
# The tests mostly wait on their servers: twice the cores (at least 6)
# keep a busy machine's share of them working.
jobs=$(($(nproc) * 2)); [ "$jobs" -lt 6 ] && jobs=6
ctest --output-on-failure -j "${ZUV_TEST_JOBS:-$jobs}" "$@"
if [ -n "$tsanpid" ]; then
  tsanrc=0
  wait "$tsanpid" || tsanrc=$?
  tsanpid=""
  cat "$tsan.log"
  [ "$tsanrc" = 0 ] || { echo "The sync worker test under ThreadSanitizer failed (its build or its run: above)." >&2; exit 1; }
fi
