#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private
# development MariaDB (data kept in .zuv-dev/), writes ZUV.ini into the
# application folder pointing at it and starts the back office.
#   scripts/run.sh            start ZUVb
#   scripts/run.sh ZUVf       start the cash desk: cash desk 1 of the shop that
#                             scripts/devdb (zuv-devdb) creates in the global database
#                             "zuv"; its local database "zuvf" on the same server
#   scripts/run.sh both       both programs
#   scripts/run.sh stop       end the programs it started, then stop the
#                             virtual display and the private MariaDB
# Every mode prepares the development databases first (zuv-devdb); the build
# takes ZUV_BUILD_JOBS jobs, as build.sh does.
# Without a display, a virtual one (Xvfb, on a display it finds free) is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-ZUVb}
dev="$root/.zuv-dev"
state="$dev"
. "$root/scripts/rundisplay.sh"
case "$mode" in
  ZUVb|ZUVf|both) ;;
  stop)
    programs_stop
    display_stop
    "$root/scripts/dbserver.sh" stop "$dev/db"
    echo "Ended the programs the run command started; stopped the virtual display and the private MariaDB ($dev/db)."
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
pwd_enc=$(printf '%s\n' "$ZUV_DB_PASSWORD" | "$app/cloak-tool" "$app")
python3 "$root/scripts/devini.py" "$ini" office "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc"
# Every mode: the global schema with its seed rows, the development shops,
# users, goods and cards, and the till's empty local database (a database
# made by an earlier run keeps its rows).
ZUV_DB_PASSWORD="$ZUV_DB_PASSWORD" "$build/tools/zuv-devdb" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" zuv zuvf
if [ "$mode" != ZUVb ]; then
  python3 "$root/scripts/devini.py" "$ini" till "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" "$mode"
fi
# Before the register's pipe is opened: a display kept for the next start
# must not hold it.
if [ -z "${DISPLAY:-}" ]; then
  display_start
  echo "No display: using the virtual display $DISPLAY"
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

case "$mode" in
  ZUVb|both) echo "ZUVb: log in as admin (empty password)." ;;
esac
case "$mode" in
  ZUVf|both) echo "ZUVf: cashier identifier kasa; the settings (\"Налаштування\") with the till administrator's identifier admkasa." ;;
esac
echo "When done: the private MariaDB (and the virtual display) keep running for the next start; stop them (and the programs) with: bash scripts/run.sh stop"
cd "$app"
case "$mode" in
  # This shell becomes the program: its id is the program's.
  ZUVb|ZUVf) program_started $$ "$app/$mode"; exec "./$mode" ;;
  both)
    # Both are this shell's children and are waited for: none is left defunct.
    ./ZUVb & pb=$!
    program_started "$pb" "$app/ZUVb"
    ./ZUVf & pf=$!
    program_started "$pf" "$app/ZUVf"
    rb=0; rf=0
    wait "$pb" || rb=$?
    wait "$pf" || rf=$?
    [ "$rb" -eq 0 ] && exit "$rf"
    exit "$rb" ;;
esac
