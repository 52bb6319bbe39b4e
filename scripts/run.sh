#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private
# development MariaDB (data kept in .zuv-dev/), writes ZUV.ini into the
# application folder pointing at it and starts the back office.
#   scripts/run.sh            start ZUVb
#   scripts/run.sh ZUVf       start the cash desk: cash desk 1 of the shop that
#                             scripts/devdb (zuv-devdb) creates in the global database
#                             "zuv"; its local database "zuvf" on the same server
#   scripts/run.sh both       both programs
#   scripts/run.sh stop       stop the private MariaDB and the virtual display
# Every mode prepares the development databases first (zuv-devdb).
# Without a display, a virtual one (Xvfb :77) is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-ZUVb}
dev="$root/.zuv-dev"
xvfb_pid="$dev/xvfb.pid"
case "$mode" in
  ZUVb|ZUVf|both) ;;
  stop)
    "$root/scripts/dbserver.sh" stop "$dev/db"
    if [ -f "$xvfb_pid" ]; then
      kill "$(cat "$xvfb_pid")" 2>/dev/null || true
      rm -f "$xvfb_pid"
    fi
    echo "Stopped the private MariaDB ($dev/db) and the virtual display."
    exit 0 ;;
  *) echo "usage: $0 [ZUVb|ZUVf|both|stop]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
# Only what runs: programs, libraries and tools, not the tests and benchmarks.
BUILD_DIR="$build" ZUV_BUILD_TARGETS=zuv_apps "$root/scripts/build.sh"
app="$build/app"

# A failed start stops here (an eval of a failed substitution would not).
dbenv=$("$root/scripts/dbserver.sh" start "$dev/db") || { echo "The private MariaDB did not start." >&2; exit 1; }
eval "$dbenv"
echo "Private MariaDB: $ZUV_DB_HOST:$ZUV_DB_PORT user $ZUV_DB_USER (data in $dev/db)"

ini="$app/ZUV.ini"
pwd_enc=$("$build/tools/cloak-tool" "$app" "$ZUV_DB_PASSWORD")
python3 "$root/scripts/devini.py" "$ini" office "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc"
# Every mode: the global schema with its seed rows, the development shops,
# users, goods and cards, and the till's empty local database (a database
# made by an earlier run keeps its rows).
ZUV_DB_PASSWORD="$ZUV_DB_PASSWORD" "$build/tools/zuv-devdb" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" zuv zuvf
if [ "$mode" != ZUVb ]; then
  python3 "$root/scripts/devini.py" "$ini" till "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" "$mode"
fi
if [ "$mode" != ZUVb ]; then
  # Our register emulator is the development till's fiscal register. It reads
  # its switches from the pipe register.in (echo a line into it; the answers
  # go to register.out). fd 3 holds the pipe open and the cash desk inherits
  # it: the emulator ends with the cash desk.
  reg_out="$dev/register.out"
  reg_in="$dev/register.in"
  : > "$reg_out"
  rm -f "$reg_in"
  mkfifo -m 600 "$reg_in"
  exec 3<> "$reg_in"
  "$build/tools/fiscal-register" --port 0 --journal "$dev/register.jsonl" < "$reg_in" > "$reg_out" 3>&- &
  for _ in $(seq 50); do grep -q LISTENING "$reg_out" && break; sleep 0.1; done
  reg_port=$(awk '/LISTENING/{print $2}' "$reg_out")
  python3 "$root/scripts/devini.py" "$ini" register "$reg_port"
  echo "Fiscal register emulator: 127.0.0.1:$reg_port (journal $dev/register.jsonl; switches: echo LINE > $reg_in, answers in $reg_out)"
fi
echo "Settings: $ini"

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  if ! { [ -f "$xvfb_pid" ] && kill -0 "$(cat "$xvfb_pid")" 2>/dev/null; }; then
    Xvfb :77 -screen 0 1280x1024x24 > /dev/null 2>&1 &
    echo $! > "$xvfb_pid"
    sleep 1
  fi
  echo "No display: using the virtual display $DISPLAY"
fi
case "$mode" in
  ZUVb|both) echo "ZUVb: log in as admin (empty password)." ;;
esac
case "$mode" in
  ZUVf|both) echo "ZUVf: cashier identifier kasa; the settings (\"Налаштування\") with the till administrator's identifier admkasa." ;;
esac
echo "When done: the private MariaDB (and the virtual display) keep running for the next start; stop them with: bash scripts/run.sh stop"
cd "$app"
case "$mode" in
  ZUVb) exec ./ZUVb ;;
  ZUVf) exec ./ZUVf ;;
  both)
    # Both are this shell's children and are waited for: none is left defunct.
    ./ZUVb & pb=$!
    ./ZUVf & pf=$!
    rb=0; rf=0
    wait "$pb" || rb=$?
    wait "$pf" || rf=$?
    [ "$rb" -eq 0 ] && exit "$rf"
    exit "$rb" ;;
esac
