#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback with private data folders;
# no system service is touched.
#   scripts/cluster.sh start DIR        start (or reuse) the cluster; prints each node's settings
#   scripts/cluster.sh stop DIR         stop every node
#   scripts/cluster.sh env DIR          print the settings of the running nodes
#   scripts/cluster.sh kill DIR N       SIGKILL node N (1..3)
#   scripts/cluster.sh restart DIR N    start node N again; it rejoins the others; prints the settings
# Each node gets the user "zuv" (password "zuv") with all rights; printed as
# ZUV_NODE<N>_PORT=... plus ZUV_DB_HOST/USER/PASSWORD. A node that cannot
# start says so in one line: "Galera node N ...".
set -euo pipefail

usage() { echo "usage: $0 start|stop|env DIR | kill|restart DIR N (N 1..3)" >&2; exit 2; }
cmd=${1:-}; dir=${2:-}; node=${3:-}
[ -n "$cmd" ] && [ -n "$dir" ] || usage
case "$cmd" in
start|stop|env) ;;
kill|restart) case "$node" in 1|2|3) ;; *) usage ;; esac ;;
*) usage ;;
esac

# A limit of a node's start in whole seconds, 1 to a day: checked before
# anything is made or started (0 would give up at once, a longer number
# would never be met).
limit() { # name default
  local name=$1 v
  v=${!name:-$2}
  if ! [[ $v =~ ^[1-9][0-9]{0,4}$ ]] || [ "$v" -gt 86400 ]; then
    echo "$name takes whole seconds from 1 to 86400, not \"$v\": nothing started" >&2
    return 1
  fi
  echo "$v"
}
stall=180 cap=3600
if [ "$cmd" = start ] || [ "$cmd" = restart ]; then
  stall=$(limit ZUV_GALERA_STALL 180) || exit 2
  cap=$(limit ZUV_GALERA_START_MAX 3600) || exit 2
fi

mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
nodes=(1 2 3)
provider=${ZUV_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

# count ports, each free now, kept by no node of the folder (a node that is
# down still owns its ports) and outside the kernel's range for outgoing
# connections: a node binds its SQL port only after its state transfer,
# minutes later on a loaded machine, and a port of that range may be any
# connection's by then. One program for all (its start is slow on a busy
# machine).
free_ports() { # count
  local kept
  kept=$(cat "$dir"/n*/port.* 2> /dev/null || true)
  # shellcheck disable=SC2086
  python3 - "$1" $kept <<'EOF'
import random, socket, sys
count = int(sys.argv[1])
kept = {int(p) for p in sys.argv[2:] if p.isdigit()}
try:
    lo, hi = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
except (OSError, ValueError):
    lo, hi = 32768, 60999
pool = [p for p in range(1024, 65536) if not lo <= p <= hi and p not in kept]
random.shuffle(pool)
for p in pool:
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("127.0.0.1", p))
    except OSError:
        continue
    finally:
        s.close()
    print(p)
    count -= 1
    if count == 0:
        sys.exit(0)
sys.exit("no free port outside %d-%d, the range for outgoing connections" % (lo, hi))
EOF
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
# The line that ends a node's failed start: the node and why, in one line.
refuse() { # n reason
  echo "Galera node $1 did not start: $2" >&2
}

# The server running on node n's data folder, whoever started it (its
# command line names the folder; a pid file may be stale or lost); empty
# when none. A killed process that nobody has reaped yet has no command line.
server_pid() { # n
  local data f p
  data=$(ndir "$1")/data
  for f in $(grep -lzxF -- "--datadir=$data" /proc/[0-9]*/cmdline 2> /dev/null); do
    p=${f#/proc/}; p=${p%/cmdline}
    # grep's own command line names it too.
    case "$(tr '\0' '\n' < "$f" 2> /dev/null | head -1)" in
    *mariadbd | *mysqld) echo "$p"; return 0 ;;
    esac
  done
  return 0
}
running() { [ -n "$(server_pid "$1")" ]; }
# Who holds node n's data folder: its server, or a server started on it by
# another path that holds the lock InnoDB or Aria keeps on their files.
data_holder() { # n
  local data pid
  data=$(ndir "$1")/data
  pid=$(server_pid "$1")
  if [ -n "$pid" ]; then
    echo "server process $pid"
    return 0
  fi
  [ -e "$data/ibdata1" ] || [ -e "$data/aria_log_control" ] || return 0
  python3 - "$data/ibdata1" "$data/aria_log_control" <<'EOF'
import fcntl, os, sys
for f in sys.argv[1:]:
    try:
        fd = os.open(f, os.O_RDWR)
    except OSError:
        continue
    try:
        fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        print("a process that locks " + f)
        break
    finally:
        os.close(fd)
EOF
}
# Gone: ended, or ended and not yet reaped.
gone() { ! kill -0 "$1" 2> /dev/null || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2> /dev/null; }
# Waits up to s seconds for process pid to be gone.
wait_gone() { # pid s
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    gone "$1" && return 0
    sleep 0.1
  done
  gone "$1"
}
sql() { mariadb --no-defaults -uroot --socket="$(ndir "$1")/mysqld.sock" --connect-timeout=10 -N -B -e "$2"; }
# A look at a node that may hang: a stopped server accepts on its socket and
# never greets.
probe() { timeout 5 mariadb --no-defaults -uroot --socket="$(ndir "$1")/mysqld.sock" --connect-timeout=3 -N -B -e "$2"; }

print_env() {
  local n
  echo "ZUV_DB_HOST=127.0.0.1"
  echo "ZUV_DB_USER=zuv"
  echo "ZUV_DB_PASSWORD=zuv"
  for n in "${nodes[@]}"; do echo "ZUV_NODE${n}_PORT=$(port "$n" sql)"; done
}

# Ports are chosen once per cluster folder and kept, so a restarted node
# comes back where the others and the tills look for it (unless another
# program took one meanwhile: move_taken). Only the nodes named get the
# ports they lack; a port already kept is never changed here.
assign_ports() { # n...
  local n d kind err missing=() ports i=0
  for n in "$@"; do
    d=$(ndir "$n")
    err=$(mkdir -p "$d" 2>&1) || { refuse "$n" "cannot make its folder: $err"; return 1; }
    for kind in sql gcomm ist sst; do
      [ -s "$d/port.$kind" ] || missing+=("$n.$kind")
    done
  done
  [ "${#missing[@]}" -gt 0 ] || return 0
  err=$(free_ports "${#missing[@]}" 2>&1) || { refuse "${missing[0]%%.*}" "no free ports: ${err##*$'\n'}"; return 1; }
  read -r -d '' -a ports <<< "$err" || true
  for n in "${missing[@]}"; do
    d=$(ndir "${n%%.*}")
    err=$( { echo "${ports[i]}" > "$d/port.${n#*.}.new" && mv "$d/port.${n#*.}.new" "$d/port.${n#*.}"; } 2>&1) \
      || { refuse "${n%%.*}" "cannot keep its ${n#*.} port: $err"; return 1; }
    i=$((i + 1))
  done
}

# Starts node n once. 0: ready; 1: not ready (a retry may mend it); 2: a
# retry would not help (its folder is held or cannot be written). Every
# failure ends with one line naming the node and the reason.
start_node() { # n bootstrap(0|1)
  local n=$1 boot=$2 d holder err userarg=()
  d=$(ndir "$n")
  # Never a second server on a data folder: two would destroy it.
  holder=$(data_holder "$n")
  if [ -n "$holder" ]; then
    refuse "$n" "its data folder $d/data is held by $holder"
    return 2
  fi
  # A temporary folder of each node's own, owned by the user it runs as: the
  # caller's TMPDIR may be private to another user. The state transfer's
  # scripts take it from the environment.
  # Called within an if, where set -e does not hold: each step says so itself.
  err=$(mkdir -p "$d/tmp" 2>&1) || { refuse "$n" "cannot make $d/tmp: $err"; return 2; }
  if [ "$(id -u)" = 0 ]; then
    # The state transfer's rsync daemon drops root for "nobody", which could not
    # write the data folder: as root the nodes run as the packaged "mysql" user.
    userarg=(--user=mysql)
    err=$(chown -R mysql:mysql "$d" 2>&1) \
      || { refuse "$n" "cannot give $d to the user mysql: ${err%%$'\n'*}"; return 2; }
    runuser -u mysql -- test -x "$d" \
      || { refuse "$n" "$d must be reachable by the user mysql (chmod o+x its parents)"; return 2; }
  fi
  if [ ! -d "$d/data/mysql" ]; then
    # Until it first syncs the node holds nothing worth keeping.
    err=$(touch "$d/unsynced" 2>&1) || { refuse "$n" "cannot write in $d: $err"; return 2; }
    if ! TMPDIR="$d/tmp" mariadb-install-db --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" "${userarg[@]}" \
      --auth-root-authentication-method=socket --skip-test-db > "$d/install.log" 2>&1; then
      refuse "$n" "mariadb-install-db failed: $(grep -v '^[[:space:]]*$' "$d/install.log" | tail -1); see $d/install.log"
      return 2
    fi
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
  local started=$! why
  echo "$started" > "$d/node.pid" 2> /dev/null || { kill -9 "$started" 2> /dev/null; wait_gone "$started" 30 || true; refuse "$n" "cannot write $d/node.pid"; return 2; }
  chown mysql:mysql "$d/node.pid" 2> /dev/null || true
  if why=$(wait_ready "$n" "$started"); then
    rm -f "$d/unsynced"
    return 0
  fi
  # A node given up on must not linger: a retry may take its place.
  stop_node "$n" "$started" || true
  local last
  last=$(grep -a '\[ERROR\]' "$d/error.log" 2> /dev/null | grep -v 'Aborting' | tail -1 | cut -c1-300 || true)
  echo "Galera node $n $why${last:+ (last error: $last)}; see $d/error.log" >&2
  return 1
}

# Waits for node n (process pid) to be ready as long as it makes progress of
# its own: its data folder changes (a state transfer writes into it) or its
# wsrep state does. The other nodes' folders say nothing: their logs keep
# growing with complaints about a joiner that hangs. A first state transfer
# on a loaded machine takes minutes; a stuck node shows no change for
# ZUV_GALERA_STALL seconds (default 180). ZUV_GALERA_START_MAX (default
# 3600 s) bounds a node that keeps busy without ever joining. Prints why it
# gave up.
wait_ready() { # n pid
  local n=$1 pid=$2
  local begin=$SECONDS last=$SECONDS seen="" now state
  while :; do
    state=$(probe "$n" "SHOW STATUS WHERE Variable_name IN
      ('wsrep_ready','wsrep_local_state_comment','wsrep_last_committed','wsrep_cluster_status')" 2> /dev/null || true)
    if grep -q '^wsrep_ready[[:space:]]*ON$' <<< "$state"; then
      return 0
    fi
    if gone "$pid"; then
      echo "ended while starting"
      return 1
    fi
    now=$( { find "$(ndir "$n")/data" -printf '%p %s %T@\n' 2> /dev/null; echo "$state"; } | cksum)
    if [ "$now" != "$seen" ]; then
      seen=$now
      last=$SECONDS
    fi
    if [ $((SECONDS - last)) -ge "$stall" ]; then
      echo "made no progress for $stall s"
      return 1
    fi
    if [ $((SECONDS - begin)) -ge "$cap" ]; then
      echo "was not ready within $cap s"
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
  local n=$1 d kind taken moved=1
  d=$(ndir "$n")
  taken=$(taken_ports $(cat "$d"/port.* 2> /dev/null))
  [ -n "$taken" ] || return 1
  for kind in sql gcomm ist sst; do
    if grep -qx "$(cat "$d/port.$kind")" <<< "$taken"; then
      rm -f "$d/port.$kind"
      assign_ports "$n" || return 1
      echo "Galera node $n: its $kind port was taken, now $(port "$n" "$kind")" >&2
      moved=0
    fi
  done
  return "$moved"
}

# Starts node n (not running). Its ports were only free when they were
# chosen: another program may have bound one since, and the node then
# aborts. A port taken is moved and the node tried again with what its data
# folder holds (a state transfer that ended before the node could bind its
# SQL port is not lost). Otherwise a node that never reached a synced state
# holds nothing: it starts again as a new node, from an empty folder on
# fresh ports (a bootstrap node writes the cluster's uuid before it binds,
# so its folder alone does not tell); a node that has synced is not tried
# again.
launch() { # n bootstrap(0|1)
  local n=$1 boot=$2 d try rc logged
  d=$(ndir "$n")
  for try in 1 2 3; do
    move_taken "$n" || true
    logged=$(stat -c %s "$d/error.log" 2> /dev/null || echo 0)
    rc=0
    start_node "$n" "$boot" || rc=$?
    [ "$rc" = 0 ] && return 0
    [ "$rc" = 1 ] || return 1
    [ "$try" = 3 ] && return 1
    if move_taken "$n"; then
      continue
    fi
    # Taken while it tried and let go since: the same ports may do now.
    if tail -c +$((logged + 1)) "$d/error.log" 2> /dev/null | grep -qa 'Address already in use'; then
      echo "Galera node $n: a port of it was taken while it started; trying again with its data" >&2
      continue
    fi
    is_new "$n" || return 1
    echo "Galera node $n never synced: trying again as a new node on fresh ports" >&2
    rm -rf "$d/data" "$d"/port.*
    assign_ports "$n" || return 1
  done
  return 1
}

# Stops node n's server (the process started, when given): asked first,
# then SIGKILL; it returns only once the process is gone, so its ports and
# data folder are free for a restart.
stop_node() { # n [pid]
  local n=$1 pid=${2:-}
  [ -n "$pid" ] || pid=$(server_pid "$n")
  [ -n "$pid" ] || return 0
  # A node given up on may be one stopped with SIGSTOP.
  kill "$pid" 2> /dev/null || true
  kill -CONT "$pid" 2> /dev/null || true
  wait_gone "$pid" 30 && return 0
  kill -9 "$pid" 2> /dev/null || true
  wait_gone "$pid" 60 && return 0
  echo "Galera node $n: its server (process $pid) did not end" >&2
  return 1
}

case "$cmd" in
start)
  assign_ports "${nodes[@]}" || exit 1
  if ! running 1 && ! running 2 && ! running 3; then
    launch 1 1 || exit 1
  fi
  for n in "${nodes[@]}"; do running "$n" || launch "$n" 0 || exit 1; done
  for n in "${nodes[@]}"; do running "$n" || { refuse "$n" "it ended after it joined; see $(ndir "$n")/error.log"; exit 1; }; done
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
  status=0
  for n in 3 2 1; do stop_node "$n" || status=1; done
  exit "$status"
  ;;
env)
  print_env
  ;;
kill)
  pid=$(server_pid "$node")
  [ -z "$pid" ] || kill -9 "$pid" 2> /dev/null || true
  # Gone for good before the caller goes on (a restart must not find it alive
  # nor its ports held).
  if [ -n "$pid" ] && ! wait_gone "$pid" 60; then
    echo "Galera node $node: its server (process $pid) did not end after SIGKILL" >&2
    exit 1
  fi
  ;;
restart)
  # A node never started in this folder gets its ports; those kept stay.
  assign_ports "${nodes[@]}" || exit 1
  running "$node" || launch "$node" 0 || exit 1
  print_env
  ;;
esac
