#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback with private data folders;
# no system service is touched.
#   scripts/cluster.sh start DIR        start (or reuse) the cluster; prints each node's settings
#   scripts/cluster.sh stop DIR         stop every node
#   scripts/cluster.sh env DIR          print the settings of the running nodes
#   scripts/cluster.sh kill DIR N       SIGKILL node N (1..3)
#   scripts/cluster.sh restart DIR N    start node N again; it rejoins the others; prints the settings
# Each node gets the user "zuv" (password "zuv") with all rights; printed as
# ZUV_NODE<N>_PORT=... plus ZUV_DB_HOST/USER/PASSWORD.
set -euo pipefail

cmd=${1:-}; dir=${2:-}; node=${3:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|env DIR | kill|restart DIR N" >&2; exit 2; }
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
nodes=(1 2 3)
provider=${ZUV_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

# A port free now and kept by no node of the folder (a node that is down
# still owns its ports).
free_port() {
  local p
  while :; do
    p=$(python3 -c 'import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()')
    grep -qxs "$p" "$dir"/n*/port.* || break
  done
  echo "$p"
}

# The ports of those given that cannot be bound now as the servers bind them
# (with address reuse: a closed connection's leftovers do not hold one).
taken_ports() {
  python3 -c 'import socket, sys
for p in sys.argv[1:]:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", int(p)))
    except OSError:
        print(p)
    s.close()' "$@"
}

ndir() { echo "$dir/n$1"; }
port() { cat "$(ndir "$1")/port.$2"; }
pidof_node() { cat "$(ndir "$1")/node.pid" 2>/dev/null || true; }
# Alive, not a killed process that nobody has reaped yet.
running() {
  local p; p=$(pidof_node "$1")
  [ -n "$p" ] && kill -0 "$p" 2>/dev/null && ! grep -q '^State:[[:space:]]*Z' "/proc/$p/status" 2>/dev/null
}
sql() { mariadb --no-defaults -uroot --socket="$(ndir "$1")/mysqld.sock" --connect-timeout=10 -N -B -e "$2"; }
# A look at a node that may hang: a stopped server accepts on its socket and
# never greets.
probe() { timeout 5 mariadb --no-defaults -uroot --socket="$(ndir "$1")/mysqld.sock" --connect-timeout=3 -N -B -e "$2"; }

print_env() {
  echo "ZUV_DB_HOST=127.0.0.1"
  echo "ZUV_DB_USER=zuv"
  echo "ZUV_DB_PASSWORD=zuv"
  for n in "${nodes[@]}"; do echo "ZUV_NODE${n}_PORT=$(port "$n" sql)"; done
}

# Ports are chosen once per cluster folder and kept, so a restarted node
# comes back where the others and the tills look for it (unless another
# program took one meanwhile: move_taken).
assign_ports() {
  for n in "${nodes[@]}"; do
    local d; d=$(ndir "$n"); mkdir -p "$d"
    for kind in sql gcomm ist sst; do
      [ -f "$d/port.$kind" ] || free_port > "$d/port.$kind"
    done
  done
}

start_node() { # n bootstrap(0|1)
  local n=$1 boot=$2 d; d=$(ndir "$n")
  local userarg=()
  # A temporary folder of each node's own, owned by the user it runs as: the
  # caller's TMPDIR may be private to another user. The state transfer's
  # scripts take it from the environment.
  # Called within an || list, where set -e does not hold: each step says so itself.
  mkdir -p "$d/tmp" || return 1
  if [ "$(id -u)" = 0 ]; then
    # The state transfer's rsync daemon drops root for "nobody", which could not
    # write the data folder: as root the nodes run as the packaged "mysql" user.
    userarg=(--user=mysql)
    chown -R mysql:mysql "$d" || return 1
    runuser -u mysql -- test -x "$d" \
      || { echo "$d must be reachable by the user mysql (chmod o+x its parents)" >&2; exit 1; }
  fi
  if [ ! -d "$d/data/mysql" ]; then
    # Until it first syncs the node holds nothing worth keeping.
    touch "$d/unsynced"
    TMPDIR="$d/tmp" mariadb-install-db --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" "${userarg[@]}" \
      --auth-root-authentication-method=socket --skip-test-db > "$d/install.log" 2>&1 \
      || { cat "$d/install.log" >&2; exit 1; }
  fi
  local peers="" m
  for m in "${nodes[@]}"; do peers+="${peers:+,}127.0.0.1:$(port "$m" gcomm)"; done
  local addr="gcomm://$peers" extra=()
  if [ "$boot" = 1 ]; then
    extra=(--wsrep-new-cluster)
    # A folder whose last node went down cleanly may be re-bootstrapped.
    [ -f "$d/data/grastate.dat" ] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$d/data/grastate.dat"
  fi
  TMPDIR="$d/tmp" mariadbd --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" --socket="$d/mysqld.sock" \
    --pid-file="$d/mysqld.pid" \
    --port="$(port "$n" sql)" --bind-address=127.0.0.1 "${userarg[@]}" \
    --log-error="$d/error.log" --skip-name-resolve \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=2 \
    --max-connections=300 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name=zuv \
    --wsrep-cluster-address="$addr" --wsrep-node-name="n$n" \
    --wsrep-node-address="127.0.0.1:$(port "$n" gcomm)" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(port "$n" gcomm);ist.recv_addr=127.0.0.1:$(port "$n" ist);gcache.size=16M" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(port "$n" sst)" \
    --wsrep-sync-wait=0 \
    "${extra[@]}" > /dev/null 2>&1 &
  # The server writes its pid file only after the state transfer.
  local started=$!
  echo "$started" > "$d/node.pid" || { kill "$started" 2>/dev/null; return 1; }
  chown mysql:mysql "$d/node.pid" 2>/dev/null || true
  if wait_ready "$n" "$started"; then
    rm -f "$d/unsynced"
    return 0
  fi
  echo "Galera node $n did not become ready; see $d/error.log" >&2
  tail -20 "$d/error.log" >&2
  # A node given up on must not linger: a retry may take its place.
  stop_node "$n"
  return 1
}

# Waits for node n (process pid) to be ready as long as it makes progress of
# its own: its data folder changes (a state transfer writes into it) or its
# wsrep state does. The other nodes' folders say nothing: their logs keep
# growing with complaints about a joiner that hangs. A first state transfer
# on a loaded machine takes minutes; a stuck node shows no change for
# ZUV_GALERA_STALL seconds (default 180). ZUV_GALERA_START_MAX (default
# 3600 s) bounds a node that keeps busy without ever joining.
wait_ready() { # n pid
  local n=$1 pid=$2 stall=${ZUV_GALERA_STALL:-180} cap=${ZUV_GALERA_START_MAX:-3600}
  # Not numbers, neither bound would ever be met.
  case "$stall$cap" in *[!0-9]*|'') echo "ZUV_GALERA_STALL and ZUV_GALERA_START_MAX take whole seconds" >&2; return 1 ;; esac
  local begin=$SECONDS last=$SECONDS seen="" now state
  while :; do
    state=$(probe "$n" "SHOW STATUS WHERE Variable_name IN
      ('wsrep_ready','wsrep_local_state_comment','wsrep_last_committed','wsrep_cluster_status')" 2>/dev/null || true)
    if grep -q '^wsrep_ready[[:space:]]*ON$' <<< "$state"; then
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "Galera node $n ended while starting" >&2
      return 1
    fi
    now=$( { find "$(ndir "$n")/data" -printf '%p %s %T@\n' 2>/dev/null; echo "$state"; } | cksum)
    if [ "$now" != "$seen" ]; then
      seen=$now
      last=$SECONDS
    fi
    if [ $((SECONDS - last)) -ge "$stall" ]; then
      echo "Galera node $n made no progress for $stall s" >&2
      return 1
    fi
    if [ $((SECONDS - begin)) -ge "$cap" ]; then
      echo "Galera node $n was not ready within $cap s" >&2
      return 1
    fi
    sleep 1
  done
}

# Never synced: created by this script and not yet ready once.
is_new() { [ -f "$(ndir "$1")/unsynced" ] || [ ! -d "$(ndir "$1")/data/mysql" ]; }

# Gives node n fresh ports for those another program holds now; false when
# none is held.
move_taken() { # n
  local d kind taken moved=1; d=$(ndir "$1")
  taken=$(taken_ports $(cat "$d"/port.*))
  [ -n "$taken" ] || return 1
  for kind in sql gcomm ist sst; do
    if grep -qx "$(cat "$d/port.$kind")" <<< "$taken"; then
      rm -f "$d/port.$kind"
      free_port > "$d/port.$kind"
      echo "Galera node $1: its $kind port was taken, now $(cat "$d/port.$kind")" >&2
      moved=0
    fi
  done
  return "$moved"
}

# Starts node n (not running). Its ports were only free when they were
# chosen: another program may have bound one since, and the node then
# aborts. A node that never reached a synced state holds nothing: after a
# failed try it starts again as a new node, from an empty folder on fresh
# ports (a bootstrap node writes the cluster's uuid before it binds, so its
# folder alone does not tell). A node that has synced keeps its data and
# moves only a port that another program holds, before it starts and after
# a failed try; it is tried again only when one was held.
launch() { # n bootstrap(0|1)
  local n=$1 d try; d=$(ndir "$n")
  for try in 1 2 3; do
    is_new "$n" || move_taken "$n" || true
    start_node "$n" "$2" && return 0
    if is_new "$n"; then
      echo "Galera node $n never synced: trying again as a new node on fresh ports" >&2
      rm -rf "$d/data" "$d"/port.*
      assign_ports
    elif ! move_taken "$n"; then
      return 1
    fi
  done
  return 1
}

stop_node() {
  local n=$1 pid; pid=$(pidof_node "$n")
  [ -n "$pid" ] || return 0
  # A node given up on may be one stopped with SIGSTOP.
  kill "$pid" 2>/dev/null || true
  kill -CONT "$pid" 2>/dev/null || true
  for _ in $(seq 1 150); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.2; done
  kill -9 "$pid" 2>/dev/null || true
}

case "$cmd" in
start)
  assign_ports
  if ! running 1 && ! running 2 && ! running 3; then
    launch 1 1 || exit 1
  fi
  for n in "${nodes[@]}"; do running "$n" || launch "$n" 0 || exit 1; done
  # Users are replicated: created once on any node.
  sql 1 "
    CREATE USER IF NOT EXISTS 'zuv'@'127.0.0.1' IDENTIFIED BY 'zuv';
    CREATE USER IF NOT EXISTS 'zuv'@'localhost' IDENTIFIED BY 'zuv';
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'127.0.0.1' WITH GRANT OPTION;
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'localhost' WITH GRANT OPTION;"
  print_env
  ;;
stop)
  # The last node down is the one that may bootstrap the next start.
  for n in 3 2 1; do stop_node "$n"; done
  ;;
env)
  print_env
  ;;
kill)
  [ -n "$node" ] || { echo "usage: $0 kill DIR N" >&2; exit 2; }
  pid=$(pidof_node "$node"); [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null || true
  # Gone for good before the caller goes on (a restart must not find it alive).
  for _ in $(seq 1 100); do running "$node" || break; sleep 0.1; done
  ;;
restart)
  [ -n "$node" ] || { echo "usage: $0 restart DIR N" >&2; exit 2; }
  running "$node" || launch "$node" 0 || exit 1
  print_env
  ;;
*) echo "usage: $0 start|stop|env DIR | kill|restart DIR N" >&2; exit 2 ;;
esac
