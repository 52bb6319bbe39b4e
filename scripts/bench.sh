#!/usr/bin/env bash
# Builds and runs the benchmarks against two private MariaDB servers.
#   scripts/bench.sh [name-substring [arguments of the benchmark...]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
# A Release build of its own: the shared build/ keeps its build type, so the
# next test run does not rebuild everything.
build=${BENCH_BUILD_DIR:-$root/build-bench}
BUILD_DIR="$build" BUILD_TYPE=Release "$root/scripts/build.sh" -DZUV_BENCH=ON
dbroot=$(mktemp -d /tmp/zuv-benchdb.XXXXXX)
# A cluster's nodes started as root run as "mysql" (scripts/cluster.sh): they
# pass through here to the files folder.
chmod 711 "$dbroot"
cleanup() {
  "$root/scripts/dbserver.sh" stop "$dbroot/s1" || true
  "$root/scripts/dbserver.sh" stop "$dbroot/s2" || true
  rm -rf "$dbroot"
}
trap cleanup EXIT
# Both servers may write and read files here (the bulk-load baseline).
export ZUV_DB_FILES="$dbroot/files"
mkdir -p "$ZUV_DB_FILES"
# A failed start stops the run (an eval of a failed substitution would not).
s1=$("$root/scripts/dbserver.sh" start "$dbroot/s1") || exit 1
s2=$("$root/scripts/dbserver.sh" start "$dbroot/s2") || exit 1
eval "$(sed 's/^ZUV_DB_/export ZUV_TEST_DB_/' <<< "$s1")"
eval "$(sed 's/^ZUV_DB_/export ZUV_TEST_DB2_/' <<< "$s2")"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# Only the benchmark programs (the folder also holds CMake's own files).
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b" "${@:2}"
done
