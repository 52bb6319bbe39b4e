#!/usr/bin/env bash
# Private MariaDB on loopback with its own data folder; no system service.
#   scripts/dbserver.sh start DIR [PORT]   start (or reuse) a server; prints its settings
#   scripts/dbserver.sh stop DIR           stop it
#   scripts/dbserver.sh kill DIR           SIGKILL it (start DIR PORT brings it back)
#   scripts/dbserver.sh env DIR            print the settings of a running server
# The server gets a user "zuv" (password "zuv") with all rights, reachable on
# 127.0.0.1:PORT. Works as root and as a normal user.
set -euo pipefail

cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|kill|env DIR [PORT]" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
sock="$dir/mysqld.sock"; pidf="$dir/mysqld.pid"; portf="$dir/port"

# A port for the server to bind, outside the range the system hands out to
# outgoing connections (a client's own end never takes it). It is not tried
# here: binding it and letting it go would only tell what was free then. The
# server binds it itself, and a port taken is replaced below.
free_port() {
  python3 - <<'PY'
import random
try:
    lo, hi = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
except (OSError, ValueError):
    lo, hi = 32768, 60999
print(random.choice([p for p in range(10000, 65536) if not lo <= p <= hi]))
PY
}

. "$(dirname "${BASH_SOURCE[0]}")/pidfile.sh"

print_env() {
  echo "ZUV_DB_HOST=127.0.0.1"
  echo "ZUV_DB_PORT=$(cat "$portf")"
  echo "ZUV_DB_USER=zuv"
  echo "ZUV_DB_PASSWORD=zuv"
  echo "ZUV_DB_SOCKET=$sock"
}

case "$cmd" in
start)
  if running; then print_env; exit 0; fi
  userarg=()
  [ "$(id -u)" = 0 ] && userarg=(--user=root)
  # A temporary folder of its own: servers of parallel runs never share /tmp files.
  mkdir -p "$dir/tmp"
  if [ ! -d "$dir/data/mysql" ]; then
    mariadb-install-db --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" "${userarg[@]}" \
      --auth-root-authentication-method=socket --skip-test-db > "$dir/install.log" 2>&1 \
      || { cat "$dir/install.log" >&2; exit 1; }
  fi
  # A server that fails to bind is started again on another port (a port
  # given by the caller is tried once).
  started=""
  for attempt in 1 2 3 4 5 6 7 8; do
    port=${3:-$(free_port)}
    echo "$port" > "$portf"
    logoff=$(stat -c %s "$dir/error.log" 2>/dev/null || echo 0)
    # ZUV_DB_FILES: a folder where SELECT ... INTO OUTFILE and LOAD DATA INFILE
    # may write and read (the benchmarks' bulk-load baseline); none by default.
    # ZUV_DB_CONNECT_ERRORS=N: the server looks its clients' names up (no
    # --skip-name-resolve) and blocks an address after N connections broken
    # off before their login (max_connect_errors), as a chain's server may.
    hostcache=(--skip-name-resolve)
    [ -n "${ZUV_DB_CONNECT_ERRORS:-}" ] && hostcache=(--max-connect-errors="$ZUV_DB_CONNECT_ERRORS")
    # The server's defaults are Debian's (strict mode, explicit_defaults_for_timestamp);
    # the character set is MariaDB's own default (latin1): schemas and connections
    # must ask for utf8mb4 themselves.
    mariadbd --no-defaults --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$sock" --pid-file="$pidf" \
      --port="$port" --bind-address=127.0.0.1 "${userarg[@]}" \
      --log-error="$dir/error.log" "${hostcache[@]}" \
      --innodb-buffer-pool-size=256M --innodb-flush-log-at-trx-commit=2 \
      --max-connections=500 --character-set-server=latin1 --collation-server=latin1_swedish_ci \
      ${ZUV_DB_FILES:+--secure-file-priv="$ZUV_DB_FILES"} \
      > /dev/null 2>&1 &
    spid=$!
    for _ in $(seq 1 150); do
      if mariadb --no-defaults -uroot --socket="$sock" -e "SELECT 1" > /dev/null 2>&1; then
        started=1; break
      fi
      kill -0 "$spid" 2>/dev/null || break
      sleep 0.2
    done
    [ -n "$started" ] && break
    if kill -0 "$spid" 2>/dev/null; then
      kill "$spid" 2>/dev/null || true
      echo "MariaDB did not answer within 30 s; see $dir/error.log" >&2
      exit 1
    fi
    wait "$spid" 2>/dev/null || true
    if [ -z "${3:-}" ] && tail -c +$((logoff + 1)) "$dir/error.log" 2>/dev/null \
         | grep -qi "bind on tcp/ip port\|address already in use"; then
      echo "port $port was taken meanwhile; trying another" >&2
      continue
    fi
    break
  done
  if [ -z "$started" ]; then
    echo "MariaDB did not start; see $dir/error.log" >&2
    tail -20 "$dir/error.log" >&2 2>/dev/null || true
    exit 1
  fi
  mariadb --no-defaults -uroot --socket="$sock" -e "
    CREATE USER IF NOT EXISTS 'zuv'@'127.0.0.1' IDENTIFIED BY 'zuv';
    CREATE USER IF NOT EXISTS 'zuv'@'localhost' IDENTIFIED BY 'zuv';
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'127.0.0.1' WITH GRANT OPTION;
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'localhost' WITH GRANT OPTION;" \
    || { echo "MariaDB did not start; see $dir/error.log" >&2; tail -20 "$dir/error.log" >&2; exit 1; }
  print_env
  ;;
stop)
  stop_pidfile 20
  ;;
kill)
  # SIGKILL, as a power cut leaves it; "start DIR PORT" brings it back.
  if running; then
    pid=$(cat "$pidf")
    kill -9 "$pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  ;;
env)
  running || { echo "no server in $dir" >&2; exit 1; }
  print_env
  ;;
*) echo "usage: $0 start|stop|kill|env DIR [PORT]" >&2; exit 2 ;;
esac
