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
# Changes ZUV.ini: the Python lines on stdin run with its parser `cp`,
# `section(name)` (added when missing) and the further arguments in `args`.
edit_ini() {
  python3 -c '
import configparser, sys
path, args = sys.argv[1], sys.argv[2:]
cp = configparser.RawConfigParser()
cp.optionxform = str
cp.read(path, encoding="utf-8")
def section(name):
    if not cp.has_section(name):
        cp.add_section(name)
    return cp[name]
exec(sys.stdin.read())
with open(path, "w", encoding="utf-8") as f:
    cp.write(f, space_around_delimiters=False)
' "$ini" "$@"
}
pwd_enc=$("$build/tools/cloak-tool" "$app" "$ZUV_DB_PASSWORD")
edit_ini "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" <<'PY'
host, port, user, pwd = args
m = section("MYSQL")
m["IP"] = host; m["PORT"] = port; m["LOGIN"] = user
m["NAMEBASE"] = "zuv"; m["DRIVER"] = "QMYSQL"; m["PASSWORD"] = pwd
# The translation built into the application folder, unless one is chosen.
import os
qm = os.path.join(os.path.dirname(os.path.abspath(path)), "zuv_uk.qm")
for group in ("INTERFACE", "F_INTERFACE"):
    if not section(group).get("PATH_LANGUAGE"):
        cp[group]["PATH_LANGUAGE"] = qm
PY
# Every mode: the global schema with its seed rows, the development shops,
# users, goods and cards, and the till's empty local database (a database
# made by an earlier run keeps its rows).
ZUV_DB_PASSWORD="$ZUV_DB_PASSWORD" "$build/tools/zuv-devdb" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" zuv zuvf
if [ "$mode" != ZUVb ]; then
  edit_ini "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" "$mode" <<'PY'
host, port, user, pwd, mode = args
for group in ("F_KASSA", "F_MYSQL_LOCAL", "F_MYSQL_GLOBAL", "F_INTERFACE"):
    section(group)
k = cp["F_KASSA"]
if not k.get("IDKASS") or k.get("IDKASS") == "0":
    k["IDKASS"] = "1"
# The development till takes bonus points too (a choice made in its
# settings dialog stays).
if not k.get("ENABLE_PAYMENT_BONUS"):
    k["ENABLE_PAYMENT_BONUS"] = "true"
# With both programs the till keeps a window, so the back office stays
# reachable (a choice made in the till's settings stays).
if mode == "both" and not cp["F_INTERFACE"].get("FULL_SCREEN_MODE"):
    cp["F_INTERFACE"]["FULL_SCREEN_MODE"] = "false"
l = cp["F_MYSQL_LOCAL"]
l["IP"] = host; l["PORT"] = port; l["LOGIN"] = user; l["PASSWORD"] = pwd
l["NAMEBASE"] = "zuvf"; l["DRIVER"] = "QMYSQL"
g = cp["F_MYSQL_GLOBAL"]
g["PRIORYTY_IP"] = host; g["PRIORYTY_PORT"] = port; g["TIMEOUT_PRIORYTY"] = "1000"
g["REZERV_IP"] = ""; g["LOGIN"] = user; g["PASSWORD"] = pwd
g["NAMEBASE"] = "zuv"; g["DRIVER"] = "QMYSQL"
PY
fi
if [ "$mode" != ZUVb ]; then
  # Our register emulator is the development till's fiscal register. It reads
  # its switches from fd 3, which the cash desk inherits: it ends with it.
  reg_out="$dev/register.out"
  : > "$reg_out"
  exec 3> >(exec "$build/tools/fiscal-register" --port 0 --journal "$dev/register.jsonl" > "$reg_out")
  for _ in $(seq 50); do grep -q LISTENING "$reg_out" && break; sleep 0.1; done
  reg_port=$(awk '/LISTENING/{print $2}' "$reg_out")
  edit_ini "$reg_port" <<'PY'
port, = args
p = section("F_PRINTER")
if p.get("NAME_DRIVER", "lanfiscal") == "lanfiscal":
    p["NAME_DRIVER"] = "lanfiscal"; p["IP"] = "127.0.0.1"; p["IP_PORT"] = port
PY
  echo "Fiscal register emulator: 127.0.0.1:$reg_port (journal $dev/register.jsonl)"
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
