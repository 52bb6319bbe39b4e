#!/usr/bin/env bash
# Builds and runs the benchmarks against two private MariaDB servers.
#   scripts/bench.sh [name-substring]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
BUILD_DIR="$build" BUILD_TYPE=Release "$root/scripts/build.sh"
dbroot=$(mktemp -d /tmp/zuv-benchdb.XXXXXX)
cleanup() {
  "$root/scripts/dbserver.sh" stop "$dbroot/s1" || true
  "$root/scripts/dbserver.sh" stop "$dbroot/s2" || true
  rm -rf "$dbroot"
}
trap cleanup EXIT
# Both servers may write and read files here (the bulk-load baseline).
export ZUV_DB_FILES="$dbroot/files"
mkdir -p "$ZUV_DB_FILES"
eval "$("$root/scripts/dbserver.sh" start "$dbroot/s1" | sed 's/^ZUV_DB_/export ZUV_TEST_DB_/')"
eval "$("$root/scripts/dbserver.sh" start "$dbroot/s2" | sed 's/^ZUV_DB_/export ZUV_TEST_DB2_/')"
export QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 LC_ALL=C.UTF-8
# Only the benchmark programs (the folder also holds CMake's own files).
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  case "$(basename "$b")" in *"${1:-}"*) ;; *) continue ;; esac
  echo "== $(basename "$b")"
  "$b"
done
