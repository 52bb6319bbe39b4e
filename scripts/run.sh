#!/usr/bin/env bash
# The run command: installs what is missing, builds, starts the private
# development MariaDB (data kept in .zuv-dev/), writes ZUV.ini into the
# application folder pointing at it and starts the back office.
#   scripts/run.sh            start ZUVb
# Without a display, a virtual one (Xvfb :77) is started.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
build=${BUILD_DIR:-$root/build}
BUILD_DIR="$build" "$root/scripts/build.sh"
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
echo "Settings: $ini"

if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:77
  if ! pgrep -f "Xvfb :77" > /dev/null; then
    Xvfb :77 -screen 0 1280x1024x24 > /dev/null 2>&1 &
    sleep 1
  fi
  echo "No display: using the virtual display $DISPLAY"
fi
cd "$app"
exec ./ZUVb
