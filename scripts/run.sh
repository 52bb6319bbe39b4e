#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private
# development MariaDB (data kept in .zuv-dev/), writes ZUV.ini into the
# application folder pointing at it and starts the back office.
#   scripts/run.sh            start ZUVb
#   scripts/run.sh ZUVf       start the cash desk: cash desk 1 of the shop that
#                             scripts/devdb (zuv-devdb) creates in the global database
#                             "zuv"; its local database "zuvf" on the same server
#   scripts/run.sh both       both programs
# Without a display, a virtual one (Xvfb :77) is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-ZUVb}
case "$mode" in
  ZUVb|ZUVf|both) ;;
  *) echo "usage: $0 [ZUVb|ZUVf|both]" >&2; exit 2 ;;
esac
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
# Only what runs: programs, libraries and tools, not the tests and benchmarks.
BUILD_DIR="$build" ZUV_BUILD_TARGETS=zuv_apps "$root/scripts/build.sh"
app="$build/app"

dev="$root/.zuv-dev"
eval "$("$root/scripts/dbserver.sh" start "$dev/db")"
echo "Private MariaDB: $ZUV_DB_HOST:$ZUV_DB_PORT user $ZUV_DB_USER (data in $dev/db)"

ini="$app/ZUV.ini"
pwd_enc=$("$build/tools/cloak-tool" "$app" "$ZUV_DB_PASSWORD")
python3 - "$ini" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" <<'PY'
import configparser, sys
path, host, port, user, pwd = sys.argv[1:]
cp = configparser.RawConfigParser()
cp.optionxform = str
cp.read(path, encoding="utf-8")
if not cp.has_section("MYSQL"):
    cp.add_section("MYSQL")
m = cp["MYSQL"]
m["IP"] = host; m["PORT"] = port; m["LOGIN"] = user
m["NAMEBASE"] = "zuv"; m["DRIVER"] = "QMYSQL"; m["PASSWORD"] = pwd
# The translation built into the application folder, unless one is chosen.
import os
qm = os.path.join(os.path.dirname(os.path.abspath(path)), "zuv_uk.qm")
for group in ("INTERFACE", "F_INTERFACE"):
    if not cp.has_section(group):
        cp.add_section(group)
    if not cp[group].get("PATH_LANGUAGE"):
        cp[group]["PATH_LANGUAGE"] = qm
with open(path, "w", encoding="utf-8") as f:
    cp.write(f, space_around_delimiters=False)
PY
if [ "$mode" != ZUVb ]; then
  # The global schema with its seed rows, shop 1 with cash desk 1, and the
  # till's empty local database.
  ZUV_DB_PASSWORD="$ZUV_DB_PASSWORD" "$build/tools/zuv-devdb" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" zuv zuvf
  python3 - "$ini" "$ZUV_DB_HOST" "$ZUV_DB_PORT" "$ZUV_DB_USER" "$pwd_enc" <<'PY'
import configparser, sys
path, host, port, user, pwd = sys.argv[1:]
cp = configparser.RawConfigParser()
cp.optionxform = str
cp.read(path, encoding="utf-8")
for group in ("F_KASSA", "F_MYSQL_LOCAL", "F_MYSQL_GLOBAL"):
    if not cp.has_section(group):
        cp.add_section(group)
k = cp["F_KASSA"]
if not k.get("IDKASS") or k.get("IDKASS") == "0":
    k["IDKASS"] = "1"
l = cp["F_MYSQL_LOCAL"]
l["IP"] = host; l["PORT"] = port; l["LOGIN"] = user; l["PASSWORD"] = pwd
l["NAMEBASE"] = "zuvf"; l["DRIVER"] = "QMYSQL"
g = cp["F_MYSQL_GLOBAL"]
g["PRIORYTY_IP"] = host; g["PRIORYTY_PORT"] = port; g["TIMEOUT_PRIORYTY"] = "1000"
g["REZERV_IP"] = ""; g["LOGIN"] = user; g["PASSWORD"] = pwd
g["NAMEBASE"] = "zuv"; g["DRIVER"] = "QMYSQL"
with open(path, "w", encoding="utf-8") as f:
    cp.write(f, space_around_delimiters=False)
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
  python3 - "$ini" "$reg_port" <<'PY'
import configparser, sys
path, port = sys.argv[1:]
cp = configparser.RawConfigParser()
cp.optionxform = str
cp.read(path, encoding="utf-8")
if not cp.has_section("F_PRINTER"):
    cp.add_section("F_PRINTER")
p = cp["F_PRINTER"]
if p.get("NAME_DRIVER", "lanfiscal") == "lanfiscal":
    p["NAME_DRIVER"] = "lanfiscal"; p["IP"] = "127.0.0.1"; p["IP_PORT"] = port
with open(path, "w", encoding="utf-8") as f:
    cp.write(f, space_around_delimiters=False)
PY
  echo "Fiscal register emulator: 127.0.0.1:$reg_port (journal $dev/register.jsonl)"
fi
echo "Settings: $ini"

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  if ! pgrep -f "Xvfb :77" > /dev/null; then
    Xvfb :77 -screen 0 1280x1024x24 > /dev/null 2>&1 &
    sleep 1
  fi
  echo "No display: using the virtual display $DISPLAY"
fi
case "$mode" in
  ZUVb|both) echo "ZUVb: log in as admin (empty password); on an empty database the first start creates the tables and asks for a restart: close it and run this command again." ;;
esac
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
