#!/usr/bin/env bash
# A three-node MariaDB Galera cluster on loopback with private data folders;
# no system service is touched.
#   scripts/cluster.sh start DIR        start (or reuse) the cluster; prints each node's settings.
#                                       With no node running, the cluster starts again from the
#                                       node whose data holds the most (see start_from).
#   scripts/cluster.sh stop DIR         stop every node
#   scripts/cluster.sh env DIR          print the settings of the running nodes
#   scripts/cluster.sh kill DIR N       SIGKILL node N (1..3)
#   scripts/cluster.sh restart DIR N    start node N again; it rejoins the others; prints the settings
# Each node gets the user "zuv" (password "zuv") with all rights; printed as
# ZUV_NODE<N>_PORT=... plus ZUV_DB_HOST/USER/PASSWORD. start and restart end
# well only when every node they name is synced and answers; a node that
# cannot start or serve says so in one line: "Galera node N ...".
# ZUV_GALERA_OPTIONS: Galera provider options ("name=value;...") every
# server this script starts takes besides its own, e.g. timeouts that fit a
# slow machine (evs.suspect_timeout=PT30S;...).
# ZUV_DB_FILES: a folder where the nodes may read and write files (LOAD DATA
# INFILE, SELECT ... INTO OUTFILE), as scripts/dbserver.sh gives its server;
# none by default.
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
stall=180 cap=3600 options=${ZUV_GALERA_OPTIONS:-}
if [ "$cmd" = start ] || [ "$cmd" = restart ]; then
  stall=$(limit ZUV_GALERA_STALL 180) || exit 2
  cap=$(limit ZUV_GALERA_START_MAX 3600) || exit 2
  if [ -n "$options" ] && ! [[ $options =~ ^[a-z][a-z0-9_.]*=[^\;[:cntrl:]]*(\;[a-z][a-z0-9_.]*=[^\;[:cntrl:]]*)*$ ]]; then
    echo "ZUV_GALERA_OPTIONS takes Galera provider options \"name=value;...\", not \"$options\": nothing started" >&2
    exit 2
  fi
fi

mkdir -p "$dir"
# A folder is known by what it is: the same cluster by any path that leads
# to it (its nodes' command lines name the real path).
dir=$(cd "$dir" && pwd -P)
# Each folder's cluster a name of its own: two folders whose ports meet
# never join each other.
cluster_name=zuv-$(printf '%s' "$dir" | sha256sum | cut -c1-16)
nodes=(1 2 3)
provider=${ZUV_GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}

# count ports kept by no node of the folder (a node that is down still owns
# its ports), above the well-known services and outside the kernel's range
# for outgoing connections: a node binds its SQL port only after its state
# transfer, minutes later on a loaded machine, and a port of that range may
# be any connection's by then. They are not tried here (one bound and let
# go tells only what was free then): a node that finds one taken gets a
# fresh one (move_taken). One program for all (its start is slow on a busy
# machine).
free_ports() { # count
  local kept
  kept=$(cat "$dir"/n*/port.* 2> /dev/null || true)
  # shellcheck disable=SC2086
  python3 - "$1" $kept <<'EOF'
import random, sys
count = int(sys.argv[1])
kept = {int(p) for p in sys.argv[2:] if p.isdigit()}
try:
    lo, hi = map(int, open("/proc/sys/net/ipv4/ip_local_port_range").read().split())
except (OSError, ValueError):
    lo, hi = 32768, 60999
pool = [p for p in range(10000, 65536) if not lo <= p <= hi and p not in kept]
if len(pool) < count:
    sys.exit("too few ports outside %d-%d, the range for outgoing connections" % (lo, hi))
for p in random.sample(pool, count):
    print(p)
EOF
}

# The ports of those given that another program listens on now (a closed
# connection's leftovers do not hold one: the servers bind with address
# reuse), from the kernel's lists of TCP sockets.
taken_ports() { # port...
  awk -v want="$*" 'BEGIN {n = split(want, w, " "); for (i = 1; i <= n; i++) p[sprintf("%04X", w[i])] = w[i]}
    FNR > 1 && $4 == "0A" {split($2, a, ":"); if (a[2] in p && !(a[2] in told)) {print p[a[2]]; told[a[2]] = 1}}' \
    /proc/net/tcp /proc/net/tcp6
}

ndir() { echo "$dir/n$1"; }
port() {
  local p
  read -r p < "$dir/n$1/port.$2"
  echo "$p"
}
# The line that ends a node's failed start: the node and why, in one line.
refuse() { # n reason
  echo "Galera node $1 did not start: $2" >&2
}

# The server running on node n's data folder, whoever started it and by
# whatever path: the one this script started (its node.pid), else any
# other. A process is that server only when the program is the server and
# its own data folder is this one (serves_on): a pid may have been taken by
# another process since, a lock is shared by every hard link of a file
# (cp -al, rsync --link-dest) and a command line is anyone's to write.
# Empty when none. A killed process that nobody has reaped yet has neither
# a folder nor a command line.
server_pid() { # n
  local d=$dir/n$1 p
  p=""
  { read -r p < "$d/node.pid"; } 2> /dev/null || true
  if [[ $p =~ ^[1-9][0-9]{0,9}$ ]] && serves_on "$p" "$d/data"; then
    echo "$p"
    return 0
  fi
  for p in /proc/[1-9]*; do
    p=${p#/proc/}
    if serves_on "$p" "$d/data"; then
      echo "$p"
      return 0
    fi
  done
}
# Process pid is a server (the kernel names it by the program it runs:
# mariadbd or mysqld) working on the folder data: the server works in its
# data folder, and before it gets there its --datadir leads to it. Folders
# are compared as the kernel resolves them (the same folder by any path).
serves_on() { # pid data
  local comm a args dd=""
  { read -r comm < "/proc/$1/comm"; } 2> /dev/null || return 1
  case "$comm" in mariadbd | mysqld) ;; *) return 1 ;; esac
  [ "/proc/$1/cwd" -ef "$2" ] && return 0
  mapfile -d '' -t args 2> /dev/null < "/proc/$1/cmdline" || return 1
  for a in "${args[@]:1}"; do
    case "$a" in --datadir=*) dd=${a#--datadir=} ;; esac
  done
  [[ $dd == /* ]] && [ "$dd" -ef "$2" ]
}
running() { [ -n "$(server_pid "$1")" ]; }
# Node n's folder held by anything but its own server (a server started by
# hand on it, one whose files it shares, a process that locks them): said
# in one line. Looked at before anything runs on the folder, its recovery
# included.
held_by_other() { # n
  local pid holder
  pid=$(server_pid "$1")
  if [ -n "$pid" ]; then
    tr '\0' '\n' 2> /dev/null < "/proc/$pid/cmdline" | grep -qx -- "--wsrep-node-name=n$1" && return 1
  fi
  holder=$(data_holder "$1")
  [ -n "$holder" ] || return 1
  refuse "$1" "its data folder $(ndir "$1")/data is held by $holder"
}
# Who holds node n's data folder: its server, a running server whose files
# are the folder's own (sharing), or a process that holds the lock InnoDB
# or Aria keeps on its files (another server on them, by another path or
# through files it shares by hard links: a second server on them would
# destroy them). A server killed a moment ago keeps its locks until its
# last thread has ended: waited for, as it is ending.
data_holder() { # n
  local data pid f who p i live
  data=$dir/n$1/data
  pid=$(server_pid "$1")
  if [ -n "$pid" ]; then
    echo "server process $pid"
    return 0
  fi
  who=$(sharing "$data")
  if [ -n "$who" ]; then
    echo "$who"
    return 0
  fi
  for f in "$data/ibdata1" "$data/aria_log_control"; do
    [ -e "$f" ] || continue
    for ((i = 0; ; i++)); do
      who=$(lockers "$f") || {
        echo "whoever locks $f (/proc/locks cannot be read)"
        return 0
      }
      [ -n "$who" ] || break
      live=""
      for p in $who; do gone "$p" || live=1; done
      if [ -n "$live" ] || [ "$i" -ge 300 ]; then
        who=$(echo $who)
        echo "a process (${who// /, }) that locks $f"
        return 0
      fi
      sleep 0.1
    done
  done
}
# The files that say whose a data folder is: a server keeps them open from
# its start to its end.
own_files=(ibdata1 ib_logfile0 aria_log_control)
# The running server (mariadbd or mysqld) one of whose files is one of the
# folder's (the same device and inode: a hard link, cp -al or rsync
# --link-dest, reaches it by another name): a file it has open, or one in
# its own data folder. Said as "server process PID (its data folder F
# holds the same FILE)"; empty when none. A server whose folder and files
# are not ours to see is found by its locks (data_holder).
sharing() { # data
  local f id p comm home a args ours=() theirs kept
  for f in "${own_files[@]}"; do
    id=$(stat -L -c '%d:%i' -- "$1/$f" 2> /dev/null) && ours+=("$id $f")
  done
  [ "${#ours[@]}" -gt 0 ] || return 0
  for p in /proc/[1-9]*; do
    p=${p#/proc/}
    { read -r comm < "/proc/$p/comm"; } 2> /dev/null || continue
    case "$comm" in mariadbd | mysqld) ;; *) continue ;; esac
    # Its data folder: where it works, else the --datadir it was given.
    home=$(readlink -e "/proc/$p/cwd" 2> /dev/null) || home=""
    if [ -z "$home" ]; then
      mapfile -d '' -t args 2> /dev/null < "/proc/$p/cmdline" || continue
      for a in "${args[@]:1}"; do
        case "$a" in --datadir=/*) home=${a#--datadir=} ;; esac
      done
    fi
    kept=()
    [ -z "$home" ] || kept=("${own_files[@]/#/$home/}")
    theirs=$(stat -L -c '%d:%i' -- "/proc/$p/fd/"* "${kept[@]}" 2> /dev/null || true)
    for f in "${ours[@]}"; do
      if grep -qxF -- "${f%% *}" <<< "$theirs"; then
        if [ -n "$home" ]; then
          echo "server process $p (its data folder $home holds the same ${f#* })"
        else
          echo "server process $p (it has the same ${f#* } open)"
        fi
        return 0
      fi
    done
  done
}
# The processes holding a lock on the file, from the kernel's list of locks
# (it names files by device and inode).
lockers() { # file
  local dev ino
  read -r dev ino < <(stat -L -c '%d %i' -- "$1" 2> /dev/null) || return 0
  awk -v id="$(printf '%02x:%02x:%s' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")" \
    '$2 == "POSIX" && $6 == id && $5 > 0 && !seen[$5]++ {print $5}' /proc/locks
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
sql() { timeout 120 mariadb --no-defaults -uroot --socket="$(ndir "$1")/mysqld.sock" --connect-timeout=10 -N -B -e "$2"; }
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

# Node n's folder made ready for a server of its own: a temporary folder of
# its own, owned by the user it runs as (the caller's TMPDIR may be private
# to another user; the state transfer's scripts take it from the
# environment). Sets userarg. Called within an if, where set -e does not
# hold: each step says so itself.
userarg=()
prepare() { # n
  local n=$1 d err
  d=$(ndir "$n")
  err=$(mkdir -p "$d/tmp" 2>&1) || { refuse "$n" "cannot make $d/tmp: $err"; return 1; }
  userarg=()
  local as=()
  if [ "$(id -u)" = 0 ]; then
    # The state transfer's rsync daemon drops root for "nobody", which could not
    # write the data folder: as root the nodes run as the packaged "mysql" user.
    userarg=(--user=mysql)
    as=(runuser -u mysql --)
    err=$(chown -R mysql:mysql "$d" 2>&1) \
      || { refuse "$n" "cannot give $d to the user mysql: ${err%%$'\n'*}"; return 1; }
    runuser -u mysql -- test -x "$d" \
      || { refuse "$n" "$d must be reachable by the user mysql (chmod o+x its parents)"; return 1; }
  fi
  # The server, its state transfer and their logs write here: a folder they
  # cannot write would fail a join with the cause only deep in its logs.
  local f
  for f in "$d/tmp" "$d/data"; do
    [ -d "$f" ] || continue
    if ! err=$("${as[@]}" mktemp -p "$f" .probe.XXXXXX 2>&1); then
      refuse "$n" "its folder $f cannot be written: ${err##*: }"
      return 1
    fi
    rm -f -- "$err"
  done
}

# The settings every server of node n runs with, its recovery included.
server_args() { # n
  local n=$1 d peers="" m
  d=$(ndir "$n")
  for m in "${nodes[@]}"; do peers+="${peers:+,}127.0.0.1:$(port "$m" gcomm)"; done
  printf '%s\0' --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" "${userarg[@]}" \
    --skip-name-resolve --max-connections=300 --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --innodb-buffer-pool-size=128M --innodb-log-file-size=16M --innodb-flush-log-at-trx-commit=2 \
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2 \
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name="$cluster_name" \
    --wsrep-cluster-address="gcomm://$peers" --wsrep-node-name="n$n" \
    --wsrep-node-address="127.0.0.1:$(port "$n" gcomm)" \
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:$(port "$n" gcomm);ist.recv_addr=127.0.0.1:$(port "$n" ist);gcache.size=16M${options:+;$options}" \
    --wsrep-sst-method=rsync --wsrep-sst-receive-address="127.0.0.1:$(port "$n" sst)" \
    --wsrep-sync-wait=0 ${ZUV_DB_FILES:+--secure-file-priv="$ZUV_DB_FILES"}
}

# Starts node n once. 0: ready; 1: not ready (a retry may mend it); 2: a
# retry would not help (its folder is held or cannot be written). Every
# failure ends with one line naming the node and the reason.
start_node() { # n bootstrap(0|1)
  local n=$1 boot=$2 d holder err args=()
  d=$(ndir "$n")
  # Never a second server on a data folder: two would destroy it.
  holder=$(data_holder "$n")
  if [ -n "$holder" ]; then
    refuse "$n" "its data folder $d/data is held by $holder"
    return 2
  fi
  prepare "$n" || return 2
  if [ ! -d "$d/data/mysql" ]; then
    # Until it first syncs the node holds nothing worth keeping.
    err=$(touch "$d/unsynced" 2>&1) || { refuse "$n" "cannot write in $d: $err"; return 2; }
    if ! TMPDIR="$d/tmp" mariadb-install-db --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" "${userarg[@]}" \
      --auth-root-authentication-method=socket --skip-test-db > "$d/install.log" 2>&1 9>&-; then
      # Its own complaint, not the advice that follows it.
      err=$(grep -a -m1 -iE '\[ERROR\]|error|denied|cannot|can.t' "$d/install.log" | cut -c1-300 || true)
      [ -n "$err" ] || err=$(grep -v '^[[:space:]]*$' "$d/install.log" | tail -1 | cut -c1-300)
      refuse "$n" "mariadb-install-db failed: $err; see $d/install.log"
      return 2
    fi
  fi
  local extra=() safe taking=join
  # A folder a copy began to overwrite takes a whole copy, never an
  # incremental one from what its files seem to hold (Galera's own mark of
  # a state given up), and stays so until one completes. Judged and kept
  # before this start clears the logs that tell of it.
  copy_judged "$n" || { refuse "$n" "$copy_why"; return 2; }
  case "$copy_now" in cut | kept | maybe) taking="cut" ;; esac
  if [ "$taking" = cut ]; then
    if [ "$boot" = 1 ]; then
      refuse "$n" "it holds nothing to start a cluster with (a copy into it was cut, see $d/copy.state)"
      return 2
    fi
    echo "Galera node $n takes a whole copy: a copy into its data folder was cut and none has completed since (see $d/copy.state); what its files seem to hold is neither read nor rejoined from" >&2
    printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   -1\nsafe_to_bootstrap: 0\n' "$zero" \
      2> /dev/null > "$d/data/grastate.dat" || { refuse "$n" "cannot write $d/data/grastate.dat"; return 2; }
  elif [ -f "$d/data/grastate.dat" ]; then
    # It starts from what its data holds (a file may say more: refused, a
    # joiner would take a history it lacks for its own); one whose position
    # cannot be read goes by its grastate.dat.
    holds "$n"
    case "$held_kind" in
    bad)
      refuse "$n" "$held_what"
      return 2
      ;;
    pos)
      extra+=(--wsrep-start-position="$held_what")
      safe=$(sed -n 's/^safe_to_bootstrap:[[:space:]]*\([01]\)$/\1/p' "$d/data/grastate.dat")
      printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: %s\n' \
        "${held_what%:*}" "${held_what##*:}" "${safe:-0}" 2> /dev/null > "$d/data/grastate.dat" \
        || { refuse "$n" "cannot write $d/data/grastate.dat"; return 2; }
      ;;
    esac
  fi
  # The node chosen to start the cluster holds the most (start_from): only
  # it is marked safe to start one.
  if [ "$boot" = 1 ]; then
    extra+=(--wsrep-new-cluster)
    [ -f "$d/data/grastate.dat" ] && sed -i 's/^safe_to_bootstrap: 0/safe_to_bootstrap: 1/' "$d/data/grastate.dat"
  fi
  # What the nodes' logs say from here on tells why it cannot join.
  local m
  held_seen[n]=""
  for m in "${nodes[@]}"; do since[m]=$(stat -c %s "$(ndir "$m")/error.log" 2> /dev/null || echo 0); done
  mapfile -d '' -t args < <(server_args "$n")
  # A joiner's record says a copy may begin before one can; a node that
  # starts the cluster takes none.
  if [ "$boot" = 0 ]; then
    keep_record "$n" "$taking" || { refuse "$n" "$copy_why"; return 2; }
  fi
  # The state transfer's rsync daemon logs each donor that sends to it in
  # MYSQL_TMP_DIR: whether a cut copy moved any data (copy_cut). This
  # start's alone (the last one's verdict is in the record).
  rm -f "$d/tmp/rsyncd.log"
  TMPDIR="$d/tmp" MYSQL_TMP_DIR="$d/tmp" mariadbd "${args[@]}" --socket="$d/mysqld.sock" \
    --pid-file="$d/mysqld.pid" \
    --port="$(port "$n" sql)" --bind-address=127.0.0.1 --log-error="$d/error.log" \
    "${extra[@]}" > /dev/null 2>&1 9>&- &
  # The server writes its pid file only after the state transfer. Not a job
  # of this shell: its end, a kill included, is never told on stderr.
  local started=$! why
  disown "$started"
  echo "$started" 2> /dev/null > "$d/node.pid" || { kill -9 "$started" 2> /dev/null; wait_gone "$started" 30 || true; refuse "$n" "cannot write $d/node.pid"; return 2; }
  chown mysql:mysql "$d/node.pid" 2> /dev/null || true
  if why=$(wait_ready "$n" "$started"); then
    rm -f "$d/unsynced"
    # Synced: whatever copy it took has completed. Left as it was when it
    # cannot be written: the log since tells it (copy_cut).
    keep_record "$n" whole || true
    return 0
  fi
  # A node given up on must not linger: a retry may take its place.
  stop_node "$n" "$started" || true
  local last
  last=$(grep -a '\[ERROR\]' "$d/error.log" 2> /dev/null | grep -v 'Aborting' | tail -1 | cut -c1-300 || true)
  echo "Galera node $n $why${last:+ (last error: $last)}; see $d/error.log" >&2
  return 1
}

# Waits for node n (process pid) to serve: synced with the cluster, ready,
# and answering a statement on a table. It waits as long as the node makes
# progress of its own: its data folder changes (a state transfer writes into
# it) or its wsrep state does. The other nodes' folders say nothing: their
# logs keep growing with complaints about a joiner that hangs. A first state
# transfer on a loaded machine takes minutes; a stuck or stopped node shows
# no change for ZUV_GALERA_STALL seconds (default 180).
# ZUV_GALERA_START_MAX (default 3600 s) bounds a node that keeps busy
# without ever joining. Prints why it gave up, with the state last seen.
wait_ready() { # n pid
  local n=$1 pid=$2
  local begin=$SECONDS last=$SECONDS seen="" now state said
  while :; do
    state=$(probe "$n" "SHOW STATUS WHERE Variable_name IN
      ('wsrep_ready','wsrep_local_state_comment','wsrep_last_committed','wsrep_cluster_status');
      SELECT 'answers' FROM mysql.global_priv LIMIT 1" 2> /dev/null || true)
    if grep -q '^wsrep_ready[[:space:]]*ON$' <<< "$state" \
      && grep -q '^wsrep_local_state_comment[[:space:]]*Synced$' <<< "$state" \
      && grep -qx 'answers' <<< "$state"; then
      return 0
    fi
    if gone "$pid"; then
      echo "ended while starting"
      return 1
    fi
    said=$(join_cause "$n")
    if [ -n "$said" ]; then
      echo "$said"
      return 1
    fi
    now=$( { find "$(ndir "$n")/data" -printf '%p %s %T@\n' 2> /dev/null; echo "$state"; } | cksum)
    if [ "$now" != "$seen" ]; then
      seen=$now
      last=$SECONDS
    fi
    if [ -z "$state" ]; then
      said="it does not answer"
    else
      said=$(awk '$1 == "wsrep_local_state_comment" {s = $2} $1 == "wsrep_ready" {r = $2}
        $1 == "wsrep_cluster_status" {c = $2} END {printf "it is %s, ready %s, cluster %s", s, r, c}' <<< "$state")
    fi
    if [ $((SECONDS - last)) -ge "$stall" ]; then
      echo "made no progress for $stall s ($said)"
      return 1
    fi
    if [ $((SECONDS - begin)) -ge "$cap" ]; then
      echo "was not ready within $cap s ($said)"
      return 1
    fi
    sleep 1
  done
}

# Never synced: created by this script and not yet ready once.
is_new() { [ -f "$(ndir "$1")/unsynced" ] || [ ! -d "$(ndir "$1")/data/mysql" ]; }

# Gives node n fresh ports for those another program holds now; false when
# none is held (or a port file cannot be changed: said in one line).
move_taken() { # n
  local n=$1 d kind taken was err moved=1
  d=$(ndir "$n")
  taken=$(taken_ports $(cat "$d"/port.* 2> /dev/null))
  [ -n "$taken" ] || return 1
  for kind in sql gcomm ist sst; do
    was=$(cat "$d/port.$kind")
    if grep -qx "$was" <<< "$taken"; then
      err=$(rm -f "$d/port.$kind" 2>&1) && [ ! -e "$d/port.$kind" ] \
        || { refuse "$n" "its $kind port $was is taken and $d/port.$kind cannot be changed: ${err:-still there}"; return 1; }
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
# again. A held data folder is refused before anything of the node changes.
launch() { # n bootstrap(0|1)
  local n=$1 boot=$2 d try rc logged holder
  d=$(ndir "$n")
  holder=$(data_holder "$n")
  if [ -n "$holder" ]; then
    refuse "$n" "its data folder $d/data is held by $holder"
    return 1
  fi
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

zero=00000000-0000-0000-0000-000000000000
# A uuid:seqno of a history (seqno 0 or more).
is_position() { [[ ${1%:*} =~ ^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$ ]] && [ "${1%:*}" != "$zero" ] && [[ ${1##*:} =~ ^(0|[1-9][0-9]{0,18})$ ]]; }

# What became of the state transfers into node n's data folder, as its own
# records tell it:
#   whole  none began, or the last one ended ("rsync SST completed on
#          joiner", or "... IST completed ...": a rejoin), or the node has
#          been synced since;
#   early  it began ("rsync SST started on joiner", as the transfer script
#          writes it, for a rejoin too) and was cut before any data moved:
#          no donor was asked ("Requesting state transfer: success" comes
#          after the transfer script is ready), or the one asked never sent
#          (its rsync daemon's log, MYSQL_TMP_DIR/rsyncd.log, names every
#          donor that sends: "rsync to ..."). Its files are its own, whole;
#   cut    it was cut after a donor had begun to send: its folder may hold
#          part of the donor's files;
#   kept   a copy into it was cut before (its record says so) and none has
#          completed since, whatever later starts and cuts left in the logs;
#   maybe  it was cut after a donor was asked and nothing tells whether one
#          sent (no rsync log of that start: a start by hand or by an
#          earlier cluster.sh), or only marks are left: the transfer
#          script's sst_in_progress (removed when it ends, kept after a
#          power cut) with a log that shows no copy begun since the last
#          one ended, or uuid 0 in grastate.dat (Galera gives its state up
#          when it asks for a transfer) with no copy in the log; or the
#          record is damaged or its log lost;
#   unread its record, its log or its rsync log cannot be read.
# Galera's own mark (uuid 0) alone does not make a copy: a rejoin cut right
# after its request leaves it on whole files.
#
# The record (copy.state in the node's folder, outside the data folder a
# copy overwrites) is "STATE FROM", FROM the size of error.log when it was
# written: "join" is written before every start that may take a copy,
# "cut" once a copy is known or may be cut (a start of such a node takes a
# whole copy and keeps it so), "whole" once the node synced or its copy is
# known whole. Only a completed copy ("SST completed on joiner" since) ends
# a "cut": no later start deletes it, and the logs that told of the cut may
# be gone by then (a later start clears the rsync log, the transfer script
# removes its mark when its server dies).
copy_cut() { # n
  local d rec state from size tail rc
  d=$(ndir "$1")
  size=0
  if [ -e "$d/error.log" ]; then
    size=$(stat -c %s "$d/error.log" 2> /dev/null) || { echo unread; return 0; }
  fi
  if [ ! -e "$d/copy.state" ]; then
    copy_told "$d" 0 marks
    return 0
  fi
  rec=$(cat "$d/copy.state" 2> /dev/null) || { echo unread; return 0; }
  if ! [[ $rec =~ ^(whole|join|cut)\ (0|[1-9][0-9]{0,18})$ ]]; then
    echo maybe
    return 0
  fi
  state=${BASH_REMATCH[1]} from=${BASH_REMATCH[2]}
  # A log shorter than when the record was written: what it told is lost.
  if [ "$size" -lt "$from" ]; then
    echo maybe
    return 0
  fi
  tail=$(copy_lines "$d" "$from") || { echo unread; return 0; }
  case "$state" in
  cut)
    case "$tail" in *sst*) echo whole ;; *) echo kept ;; esac
    ;;
  join)
    case "$tail" in
    *sst* | *ist* | *synced*) echo whole ;;
    *)
      if [ -e "$d/tmp/rsyncd.log" ]; then
        rc=0
        grep -qa '\] rsync to ' "$d/tmp/rsyncd.log" 2> /dev/null || rc=$?
        case "$rc" in 0) echo cut ;; 1) echo early ;; *) echo unread ;; esac
      else
        case "$tail" in *asked*) echo maybe ;; *) echo early ;; esac
      fi
      ;;
    esac
    ;;
  whole)
    # A join since that no start of this script recorded (by hand): judged
    # by its log alone.
    case "$tail" in
    *began*) copy_told "$d" "$from" ;;
    *) echo whole ;;
    esac
    ;;
  esac
}
# What node n's log says of transfers since byte from: "began" (a join's
# transfer started), "sst" (a whole copy completed), "ist" (a rejoin
# completed), "synced", "asked" (a donor was asked).
copy_lines() { # d from
  [ -e "$1/error.log" ] || return 0
  tail -c +$(($2 + 1)) "$1/error.log" 2> /dev/null | awk '/WSREP_SST: .* [SI]ST started on joiner/ {b = 1}
    /WSREP_SST: .* SST completed on joiner/ {s = 1} /WSREP_SST: .* IST completed on joiner/ {i = 1}
    /WSREP: Server status change [a-z]+ -> synced/ {y = 1} /WSREP: Requesting state transfer: success/ {a = 1}
    END {print (b ? "began " : "") (s ? "sst " : "") (i ? "ist " : "") (y ? "synced " : "") (a ? "asked" : "")}'
}
# The verdict of node n's log since byte from alone, its last transfer's
# (with marks: the transfer's mark and Galera's uuid 0 count too).
copy_told() { # d from [marks]
  local d=$1 ended rc
  ended=none
  if [ -e "$d/error.log" ]; then
    ended=$(tail -c +$(($2 + 1)) "$d/error.log" 2> /dev/null | awk '/WSREP_SST: .* [SI]ST started on joiner/ {began = NR} /WSREP_SST: .* [SI]ST completed on joiner/ {done = NR}
      /WSREP: Requesting state transfer: success/ {asked = NR} /WSREP: Server status change [a-z]+ -> synced/ {done = NR}
      END {print (!began ? "none" : done > began ? "yes" : asked > began ? "asked" : "early")}') \
      || { echo unread; return 0; }
  fi
  case "$ended" in
  early) echo early ;;
  asked)
    [ -e "$d/tmp/rsyncd.log" ] || { echo maybe; return 0; }
    rc=0
    grep -qa '\] rsync to ' "$d/tmp/rsyncd.log" 2> /dev/null || rc=$?
    case "$rc" in 0) echo cut ;; 1) echo early ;; *) echo unread ;; esac
    ;;
  *)
    if [ -n "${3:-}" ] && { [ -e "$d/data/sst_in_progress" ] \
      || { [ "$ended" = none ] && [ "$(sed -n 's/^uuid:[[:space:]]*//p' "$d/data/grastate.dat" 2> /dev/null | head -1)" = "$zero" ]; }; }; then
      echo maybe
    else
      echo whole
    fi
    ;;
  esac
}
# Node n's record set to "state FROM" (FROM: its log's size now), on disk
# before anything goes on. Says why in copy_why when it cannot be.
copy_why=""
keep_record() { # n whole|join|cut
  local d err size=0
  d=$(ndir "$1")
  if [ -e "$d/error.log" ]; then
    size=$(stat -c %s "$d/error.log" 2>&1) || { copy_why="its log $d/error.log cannot be read: ${size##*: }"; return 1; }
  fi
  err=$( { echo "$2 $size" > "$d/copy.state.new" && sync -- "$d/copy.state.new" && mv -f -- "$d/copy.state.new" "$d/copy.state" \
    && sync -- "$d"; } 2>&1) || { copy_why="its record $d/copy.state cannot be written: ${err##*: }"; return 1; }
}
# The verdict on node n's transfers (copy_cut), kept in its record: a copy
# cut stays cut for every later start, one known whole (and the stale mark
# of a transfer that moved nothing) is let go. copy_now: the verdict;
# false (copy_why says why) when it cannot be read or kept.
copy_now=""
copy_judged() { # n
  local n=$1
  copy_now=$(copy_cut "$n")
  case "$copy_now" in
  unread)
    copy_why="its log $(ndir "$n")/error.log, its rsync log $(ndir "$n")/tmp/rsyncd.log or its record $(ndir "$n")/copy.state cannot be read (whether a copy into it was cut is not known)"
    return 1
    ;;
  cut | kept | maybe) keep_record "$n" cut || return 1 ;;
  early)
    keep_record "$n" whole || return 1
    # A mark of a transfer that never moved data: a start as the first node
    # would never clear it.
    rm -f "$(ndir "$n")/data/sst_in_progress"
    ;;
  whole) [ ! -d "$(ndir "$n")/data" ] || keep_record "$n" whole || return 1 ;;
  esac
}

# The position node n's data holds, as the server's own recovery reads it
# (no server may run on the folder); empty when it cannot be read.
recovered() { # n
  local n=$1 d args=() found
  d=$(ndir "$n")
  prepare "$n" || return 0
  mapfile -d '' -t args < <(server_args "$n")
  rm -f "$d/recover.log"
  TMPDIR="$d/tmp" timeout "$cap" mariadbd "${args[@]}" --socket="$d/recover.sock" --pid-file="$d/recover.pid" \
    --skip-networking --log-error="$d/recover.log" --wsrep-recover > /dev/null 2>&1 9>&- || true
  found=$(grep -a 'WSREP: Recovered position: ' "$d/recover.log" 2> /dev/null | tail -1 | sed 's/.*Recovered position: //')
  if is_position "$found"; then echo "$found"; fi
  return 0
}

# What node n's folder holds, in held_kind and held_what (held_note: what
# became of its last transfer, when that is worth telling):
#   cut  its full copy was cut, or may have been: it counts for nothing;
#   pos  the position its data holds (held_what), read from the data:
#        grastate.dat is only what the server last wrote, and may be edited;
#   none no position can be read (held_what says why);
#   bad  grastate.dat claims another history or more than the data holds
#        (held_what says which node holds what).
held_kind="" held_what="" held_note="" held_seen=()
holds() { # n
  local n=$1
  # Read once a run while no server of it ran on the folder since.
  if [ -n "${held_seen[n]:-}" ]; then
    IFS=$'\t' read -r held_kind held_what held_note <<< "${held_seen[n]}"
    return 0
  fi
  holds_read "$n"
  held_seen[n]="$held_kind"$'\t'"$held_what"$'\t'"$held_note"
}
holds_read() { # n
  local n=$1 d file data err
  d=$(ndir "$n")
  held_note=""
  if ! copy_judged "$n"; then
    held_kind=none held_what="node $n: $copy_why"
    return 0
  fi
  # A folder a copy began to overwrite holds nothing until a copy into it
  # completes: its recovery would read the donor's files as its own.
  case "$copy_now" in
  cut)
    held_kind=cut held_what="node $n holds nothing (its full copy was cut after a donor had begun to send it data, see $d/tmp/rsyncd.log)"
    return 0
    ;;
  kept)
    held_kind=cut held_what="node $n holds nothing (a copy into it was cut and none has completed since, see $d/copy.state)"
    return 0
    ;;
  maybe)
    held_kind=cut held_what="node $n counts for nothing (a state transfer to it was cut, and nothing tells whether any data had moved; see $d/error.log)"
    return 0
    ;;
  early) held_note="its rejoin was cut before any data moved; its files are whole" ;;
  esac
  data=$(recovered "$n")
  if [ -z "$data" ]; then
    err=$(grep -a '\[ERROR\]' "$d/recover.log" 2> /dev/null | grep -v Aborting | tail -1 | cut -c1-200 || true)
    held_kind=none held_what="node $n: no position can be read${err:+ ($err)}, see $d/data/grastate.dat and $d/recover.log"
    return 0
  fi
  file=$(sed -n 's/^uuid:[[:space:]]*//p' "$d/data/grastate.dat" 2> /dev/null | head -1):$(sed -n 's/^seqno:[[:space:]]*//p' "$d/data/grastate.dat" 2> /dev/null | head -1)
  if is_position "$file" && { [ "${file%:*}" != "${data%:*}" ] || [ "${file##*:}" -gt "${data##*:}" ]; }; then
    held_kind=bad held_what="node $n: its grastate.dat claims $file but its data holds $data (see $d/data/grastate.dat)"
    return 0
  fi
  held_kind=pos held_what=$data
}

# With no node running: the node that starts the new cluster, in first. It
# is the one whose data holds the most (the highest seqno; of equals the
# one the last stop marked safe to start, else the lowest number); every
# other node joins it and takes what it lacks. A node that holds nothing
# (never synced, its folder gone, or its full copy cut) joins and never
# counts. Nodes of different histories, a position that cannot be read or
# a grastate.dat that claims more than its data, or nodes none of which
# holds a whole copy, start nothing: it says which node holds what.
first=""
start_from() {
  local n best="" bestseq=-1 bestsafe=0 uuid="" held=() unread=0 split=0 claims=0 cut=0 safe d pos
  for n in "${nodes[@]}"; do
    d=$(ndir "$n")
    if is_new "$n"; then
      held+=("node $n holds nothing")
      continue
    fi
    holds "$n"
    case "$held_kind" in
    cut) cut=1 held+=("$held_what"); continue ;;
    none) unread=1 held+=("$held_what"); continue ;;
    bad) claims=1 held+=("$held_what"); continue ;;
    esac
    pos=$held_what
    held+=("node $n holds $pos${held_note:+ ($held_note)}")
    [ -z "$uuid" ] || [ "$uuid" = "${pos%:*}" ] || split=1
    uuid=${pos%:*}
    safe=$(grep -c '^safe_to_bootstrap: 1' "$d/data/grastate.dat" 2> /dev/null || true)
    if [ "${pos##*:}" -gt "$bestseq" ] || { [ "${pos##*:}" = "$bestseq" ] && [ "$safe" = 1 ] && [ "$bestsafe" != 1 ]; }; then
      best=$n bestseq=${pos##*:} bestsafe=$safe
    fi
  done
  local list
  list=$(printf '%s; ' "${held[@]}")
  list=${list%; }
  if [ "$claims" = 1 ]; then
    echo "Galera cluster not started: a node's grastate.dat claims what its data does not hold ($list)" >&2
    return 1
  fi
  if [ "$split" = 1 ]; then
    echo "Galera cluster not started: its nodes hold different histories ($list)" >&2
    return 1
  fi
  if [ "$unread" = 1 ]; then
    echo "Galera cluster not started: a node may hold the most and its position cannot be read ($list)" >&2
    return 1
  fi
  if [ -z "$best" ] && [ "$cut" = 1 ]; then
    echo "Galera cluster not started: no node holds a whole copy ($list)" >&2
    return 1
  fi
  # A new cluster: node 1 starts it.
  first=${best:-1}
  [ -z "$best" ] || echo "Galera cluster starts from node $best ($list)" >&2
}

# Why node n cannot join, as the nodes' logs tell it since its start (a
# cluster name or another history the running nodes refuse); empty when
# they say nothing of it.
since=()
join_cause() { # n
  local m line
  for m in "$1" "${nodes[@]}"; do
    [ -n "${since[$m]:-}" ] || continue
    line=$(tail -c +$((since[m] + 1)) "$(ndir "$m")/error.log" 2> /dev/null \
      | grep -a -m1 -oE "handshake failed, my group: '[^']*', peer group: '[^']*'|Quorum impossible: conflicting group UUIDs" || true)
    case "$line" in
    handshake*)
      echo "cannot join: the nodes run under different cluster names (node $m's log: \"$line\"; a cluster started by an earlier cluster.sh: stop every node and start again)"
      return 0
      ;;
    Quorum*)
      echo "cannot join: the running nodes hold another cluster's history (node $m's log: \"$line\")"
      return 0
      ;;
    esac
  done
}

# A running node that has no majority (its cluster is not Primary) while
# no running node has one: nothing can join it. Said in one line. A lost
# node shows the others non-Primary for a moment while they settle the new
# view: only a state that lasts (ZUV_GALERA_STALL, at most 30 s) counts.
no_majority() {
  local n status primary without=() begin=$SECONDS said
  while :; do
    primary=0 without=() said=""
    for n in "${nodes[@]}"; do
      running "$n" || continue
      status=$(probe "$n" "SHOW STATUS LIKE 'wsrep_cluster_status'" 2> /dev/null | awk '{print $2}' || true)
      said+="${said:+, }node $n ${status:-does not answer}"
      case "$status" in
      Primary) primary=1 ;;
      ?*) without+=("$n") ;;
      esac
    done
    [ "$primary" = 0 ] && [ "${#without[@]}" -gt 0 ] || return 1
    [ $((SECONDS - begin)) -lt "$stall" ] && [ $((SECONDS - begin)) -lt 30 ] || break
    sleep 1
  done
  echo "Galera node ${without[*]} runs without a majority (its cluster is not Primary: $said): no node can join it; stop every node (scripts/cluster.sh stop $dir) and start again" >&2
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

# Every node named serves (waited for within the limits), else one line
# naming the first that does not and why.
serving() { # n...
  local n pid why
  for n in "$@"; do
    pid=$(server_pid "$n")
    if [ -z "$pid" ]; then
      echo "Galera node $n is not serving: its server ended; see $(ndir "$n")/error.log" >&2
      return 1
    fi
    why=$(wait_ready "$n" "$pid") || { echo "Galera node $n is not serving: $why; see $(ndir "$n")/error.log" >&2; return 1; }
  done
}

# One start or restart at a time on a folder: a second waits for the first
# (within the limit of a node's start) and then finds its nodes as they are.
# The servers never hold the lock (9>&-).
exclusive() {
  { exec 9>> "$dir/.lock"; } 2> /dev/null || { echo "Galera cluster $dir: cannot write its lock file $dir/.lock" >&2; exit 1; }
  flock -w "$cap" 9 || { echo "Galera cluster $dir: another start or restart still runs after $cap s" >&2; exit 1; }
}

case "$cmd" in
start)
  exclusive
  assign_ports "${nodes[@]}" || exit 1
  for n in "${nodes[@]}"; do held_by_other "$n" && exit 1; done
  if ! running 1 && ! running 2 && ! running 3; then
    start_from || exit 1
    launch "$first" 1 || exit 1
  elif no_majority; then
    exit 1
  fi
  for n in "${nodes[@]}"; do running "$n" || launch "$n" 0 || exit 1; done
  serving "${nodes[@]}" || exit 1
  # Users are replicated: created once on any node.
  err=$(sql 1 "
    CREATE USER IF NOT EXISTS 'zuv'@'127.0.0.1' IDENTIFIED BY 'zuv';
    CREATE USER IF NOT EXISTS 'zuv'@'localhost' IDENTIFIED BY 'zuv';
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'127.0.0.1' WITH GRANT OPTION;
    GRANT ALL PRIVILEGES ON *.* TO 'zuv'@'localhost' WITH GRANT OPTION;" 2>&1) \
    || { echo "Galera node 1: the user zuv could not be made: ${err//$'\n'/ }" >&2; exit 1; }
  print_env
  ;;
stop)
  # The last node down is marked safe to start the next cluster; start
  # still starts from the node that holds the most.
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
  exclusive
  # A node never started in this folder gets its ports; those kept stay.
  assign_ports "${nodes[@]}" || exit 1
  held_by_other "$node" && exit 1
  no_majority && exit 1
  running "$node" || launch "$node" 0 || exit 1
  serving "$node" || exit 1
  print_env
  ;;
esac
