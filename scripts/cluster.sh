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
#   scripts/cluster.sh accept DIR N     node N (not running) on record as whole: its files count
#                                       with the position its data holds
#   scripts/cluster.sh recopy DIR N     node N (not running) on record as given up: it takes a
#                                       whole copy at its next start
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

usage() { echo "usage: $0 start|stop|env DIR | kill|restart|accept|recopy DIR N (N 1..3)" >&2; exit 2; }
cmd=${1:-}; dir=${2:-}; node=${3:-}
[ -n "$cmd" ] && [ -n "$dir" ] || usage
case "$cmd" in
start|stop|env) ;;
kill|restart|accept|recopy) case "$node" in 1|2|3) ;; *) usage ;; esac ;;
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
userarg=() as_user=()
prepare() { # n
  local n=$1 d err
  d=$(ndir "$n")
  err=$(mkdir -p "$d/tmp" 2>&1) || { refuse "$n" "cannot make $d/tmp: $err"; return 1; }
  userarg=() as_user=()
  if [ "$(id -u)" = 0 ]; then
    # The state transfer's rsync daemon drops root for "nobody", which could not
    # write the data folder: as root the nodes run as the packaged "mysql" user.
    userarg=(--user=mysql)
    as_user=(runuser -u mysql --)
    err=$(chown -R mysql:mysql "$d" 2>&1) \
      || { refuse "$n" "cannot give $d to the user mysql: ${err%%$'\n'*}"; return 1; }
    runuser -u mysql -- test -x "$d" \
      || { refuse "$n" "$d must be reachable by the user mysql (chmod o+x its parents)"; return 1; }
  fi
  # The server, its state transfer and their logs write here: a folder they
  # cannot write, or one without room, would fail a join with the cause only
  # deep in its logs.
  local f folders=()
  for f in "$d/tmp" "$d/data"; do
    [ ! -d "$f" ] || folders+=("$f")
  done
  if ! err=$(unwritable "${folders[@]}"); then
    refuse "$n" "its folder ${err%%$'\n'*} cannot be written: ${err#*$'\n'}"
    return 1
  fi
}
# Writes a little (64 KiB) into each folder given as the server's user
# would (a new file, never one that is there), and takes it away. False
# for the first that cannot be written, said in two lines: the folder and
# the cause ("No space left on device", "Permission denied", "Read-only
# file system", ...).
unwritable() { # folder...
  local out
  [ "$#" -gt 0 ] || return 0
  out=$("${as_user[@]}" sh -c 'set -C
    for d; do
      f=$d/.probe.$$
      if ! err=$( { head -c 65536 /dev/zero > "$f"; } 2>&1); then
        rm -f -- "$f"
        printf "%s\n%s\n" "$d" "$err"
        exit 1
      fi
      rm -f -- "$f"
    done' probe "$@" 2>&1) && return 0
  printf '%s\n%s\n' "${out%%$'\n'*}" "${out##*: }"
  return 1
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
  local made=0
  if [ ! -d "$d/data/mysql" ]; then
    # Until it first syncs the node holds nothing worth keeping.
    err=$(touch "$d/unsynced" 2>&1) || { refuse "$n" "cannot write in $d: $err"; return 2; }
    if ! TMPDIR="$d/tmp" mariadb-install-db --no-defaults --datadir="$d/data" --tmpdir="$d/tmp" "${userarg[@]}" \
      --auth-root-authentication-method=socket --skip-test-db > "$d/install.log" 2>&1 9>&-; then
      err=$(folder_cause "$n" "$d/install.log" 0 mariadb-install-db)
      if [ -n "$err" ]; then
        refuse "$n" "$err; see $d/install.log"
        return 2
      fi
      # Its own complaint, not the advice that follows it.
      err=$(grep -a -m1 -iE '\[ERROR\]|error|denied|cannot|can.t' "$d/install.log" | cut -c1-300 || true)
      [ -n "$err" ] || err=$(grep -v '^[[:space:]]*$' "$d/install.log" | tail -1 | cut -c1-300)
      refuse "$n" "mariadb-install-db failed: $err; see $d/install.log"
      return 2
    fi
    made=1
  fi
  local extra=() safe taking=join
  # A folder a copy began to overwrite takes a whole copy, never an
  # incremental one from what its files seem to hold (Galera's own mark of
  # a state given up), and stays so until one completes; so does one whose
  # files are in doubt. Judged and kept before this start's own record. A
  # folder this start made holds nothing to judge.
  copy_now=new
  if [ "$made" = 0 ]; then
    copy_judged "$n" || { refuse "$n" "$copy_why"; return 2; }
  fi
  case "$copy_now" in
  sent | kept) taking="cut" ;;
  given | doubt) taking=recopy ;;
  esac
  if [ "$taking" != join ]; then
    if [ "$boot" = 1 ]; then
      refuse "$n" "it holds nothing to start a cluster with (see $d/copy.state)"
      return 2
    fi
    case "$copy_now" in
    doubt) echo "Galera node $n takes a whole copy: whether its files are whole is not known ($copy_doubt); what they seem to hold is neither read nor rejoined from" >&2 ;;
    given) echo "Galera node $n takes a whole copy: its files were given up for one and none has completed since (see $d/copy.state); what they seem to hold is neither read nor rejoined from" >&2 ;;
    *) echo "Galera node $n takes a whole copy: a copy into its data folder was cut and none has completed since (see $d/copy.state); what its files seem to hold is neither read nor rejoined from" >&2 ;;
    esac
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
  else
    keep_record "$n" whole || { refuse "$n" "$copy_why"; return 2; }
  fi
  # The state transfer's rsync daemon logs each donor that sends to it in
  # MYSQL_TMP_DIR: whether a cut copy moved any data (copy_cut). A folder
  # of this start's own, named by its record's mark; those of earlier
  # starts go (their word is in the record now).
  local sst=$d/tmp/sst.$kept_mark
  rm -rf -- "$d/tmp/rsyncd.log" "$d"/tmp/sst.* 2> /dev/null || true
  err=$( { mkdir -m 700 -- "$sst" && if [ "$EUID" = 0 ]; then chown mysql:mysql -- "$sst"; fi; } 2>&1) \
    || { refuse "$n" "its folder $d/tmp cannot be written: ${err##*: }"; return 2; }
  TMPDIR="$d/tmp" MYSQL_TMP_DIR="$sst" mariadbd "${args[@]}" --socket="$d/mysqld.sock" \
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
  # Its own folders' failure is told as such, and no retry mends it.
  local last
  last=$(folder_cause "$n" "$d/error.log" "${since[n]}" "its log")
  [ -n "$last" ] || last=$(folder_cause "$n" "$sst/rsyncd.log" 0 "its rsync log")
  if [ -n "$last" ]; then
    echo "Galera node $n $why: $last; see $d/error.log" >&2
    return 2
  fi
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

# The record of the copies into node n's data folder: copy.state in the
# node's folder, outside the data folder a copy overwrites, four lines:
#   state whole|join|cut|recopy
#   data DEV:INODE  the data folder it speaks of (stat -c %d:%i): another
#                   node's record, or one left by a folder since replaced,
#                   is known as such
#   mark TOKEN      the line "cluster.sh: copy record STATE, mark TOKEN" it
#                   wrote into the node's error.log first: what the log
#                   holds after that line came after the record
#   sum SHA256      of the three lines above: a record cut short or changed
#                   is known as such
# "join" is written before a joiner's start on a whole folder, before its
# transfer can begin; "cut" once a copy is known cut after a donor began
# to send, and before every start of such a node; "recopy" once its files
# are given up for a whole copy (by hand, or in doubt at a start); "whole"
# once the node synced or its log tells that what began completed or moved
# no data. Each start's transfer has a log of its own for its rsync
# daemon's senders, tmp/sst.TOKEN/rsyncd.log (MYSQL_TMP_DIR).
# A record stands until what its log holds after the mark proves it
# otherwise. A log that no longer holds the mark (rotated, emptied,
# deleted, truncated) proves nothing of the time before: what it holds may
# show a copy cut since, never a cut one completed. "No data moved" is
# counted only from what a log says, never from a log that is empty,
# missing or could not be written.
record_re=$'^state (whole|join|cut|recopy)\ndata ([0-9]+:[0-9]+)\nmark ([0-9a-f]{32})\nsum ([0-9a-f]{64})$'
record_body() { printf 'state %s\ndata %s\nmark %s\n' "$1" "$2" "$3"; }
# Node n's record, read: rec_state and rec_mark (no mark in a record of an
# earlier cluster.sh, "STATE SIZE": a size alone points at nothing), or
# rec_doubt when it tells nothing (missing, damaged, another folder's).
# False when it cannot be read (copy_why).
rec_state="" rec_mark="" rec_doubt=""
read_record() { # n
  local d f text state ident mark sum now
  d=$(ndir "$1")
  f=$d/copy.state
  rec_state="" rec_mark="" rec_doubt=""
  if [ ! -e "$f" ] && [ ! -L "$f" ]; then
    rec_doubt="its record $f is missing"
    return 0
  fi
  text=$(cat -- "$f" 2>&1) || { copy_why="its record $f cannot be read: ${text##*: }"; return 1; }
  if [[ $text =~ $record_re ]]; then
    state=${BASH_REMATCH[1]} ident=${BASH_REMATCH[2]} mark=${BASH_REMATCH[3]} sum=${BASH_REMATCH[4]}
    now=$(record_body "$state" "$ident" "$mark" | sha256sum) && now=${now:0:64}
    if [ "$now" != "$sum" ]; then
      rec_doubt="its record $f is damaged (its sum does not match)"
    elif ! now=$(stat -c %d:%i -- "$d/data" 2>&1); then
      copy_why="its data folder $d/data cannot be read: ${now##*: }"
      return 1
    elif [ "$ident" != "$now" ]; then
      rec_doubt="its record $f is another data folder's (device and inode $ident, not $now)"
    else
      rec_state=$state rec_mark=$mark
    fi
  elif [[ $text =~ ^(whole|join|cut)\ (0|[1-9][0-9]{0,18})$ ]]; then
    rec_state=${BASH_REMATCH[1]}
  else
    rec_doubt="its record $f is damaged"
  fi
}
# What the log in node folder d tells of the state transfers into the node
# after the record's mark (log_found 1), or in all it holds when the mark
# is not in it (0): log_walk, a letter for each in turn (S a whole copy
# completed; I a rejoin completed, or the node synced with its transfer
# open; Y the node synced with none open; A a transfer cut after it asked
# a donor; E one cut before it asked), log_begun the transfers begun and
# log_lines the lines. The lines are MariaDB's and Galera's (galera.md).
# False when it cannot be read (copy_why).
log_walk="" log_found=0 log_begun=0 log_lines=0
read_log() { # d mark
  local f=$1/error.log out
  log_walk="" log_found=0 log_begun=0 log_lines=0
  [ -e "$f" ] || return 0
  out=$( { awk -v mark="${2:+, mark $2}" '
    function add(c) { if (c != "Y" || substr(walk, length(walk)) != "Y") walk = walk c }
    mark != "" && index($0, mark) { found = 1; n = 0; b = 0; walk = ""; open = 0; asked = 0; next }
    { n++ }
    /WSREP_SST: .* [SI]ST started on joiner/ { if (open) add(asked ? "A" : "E"); open = 1; asked = 0; b++; next }
    /WSREP: Requesting state transfer: success/ { asked = 1; next }
    /WSREP_SST: .* SST completed on joiner/ { add("S"); open = 0; next }
    /WSREP_SST: .* IST completed on joiner/ { add("I"); open = 0; next }
    /WSREP: Server status change [a-z]+ -> synced/ { add(open ? "I" : "Y"); open = 0 }
    END { if (open) add(asked ? "A" : "E"); print found + 0, b + 0, n + 0, (walk == "" ? "-" : walk) }' < "$f"; } 2>&1) \
    || { copy_why="its log $f cannot be read: ${out##*: }"; return 1; }
  read -r log_found log_begun log_lines log_walk <<< "$out"
  [ "$log_walk" != - ] || log_walk=""
}
# What the rsync daemon of the start that wrote the mark logged in node
# folder d: "sent" a donor sent to it; "none" it logged its own start and
# no sender; "unknown" no such log, or one without its daemon's start (a
# full or unwritable tmp folder). False when it cannot be read.
rsync_told() { # d mark
  local f=$1/tmp/sst.$2/rsyncd.log rc=0
  [ -e "$f" ] || { echo unknown; return 0; }
  grep -qa '\] rsync to ' "$f" 2> /dev/null || rc=$?
  case "$rc" in
  0) echo sent; return 0 ;;
  1) ;;
  *) return 1 ;;
  esac
  rc=0
  grep -qa '\] rsyncd version .* starting' "$f" 2> /dev/null || rc=$?
  case "$rc" in
  0) echo none ;;
  1) echo unknown ;;
  *) return 1 ;;
  esac
}
# The verdict on the copies into node n's data folder (copy_now), from its
# record and what its logs hold since:
#   whole  nothing began since it was whole, or what began completed;
#   early  whole, its last transfer cut before any data moved: no donor
#          was asked, or the rsync daemon of the start on record logged its
#          own start and no sender;
#   sent   a copy into it was cut after a donor had begun to send (the
#          rsync log that names the sender: copy_seen);
#   kept   a copy into it was cut (on record) and none has completed since;
#   given  its files were given up for a whole copy and none has completed
#          since;
#   doubt  whether its files are whole is not known (copy_doubt says why):
#          a record missing, damaged or another folder's, and a log that
#          does not show that its last copy completed with none begun
#          since; a start that could take a copy on record and a log that
#          no longer shows, or never showed, what came of it; a transfer
#          cut after it asked a donor, and no log of that start's rsync
#          daemon to tell whether one sent; the mark of a transfer
#          (sst_in_progress) that its log does not show.
# False when its record, log or rsync log cannot be read (copy_why).
copy_now="" copy_doubt="" copy_seen=""
copy_cut() { # n
  local d state told="" c i early=0
  d=$(ndir "$1")
  read_record "$1" && read_log "$d" "$rec_mark" || return 1
  copy_doubt="" copy_seen=""
  state=${rec_state:-doubt}
  case "$state" in
  join)
    if [ "$log_found" = 0 ]; then
      state=doubt copy_doubt="a start of it that could take a copy is on record ($d/copy.state), and its log $d/error.log no longer shows what came of it"
    elif [ "$log_lines" = 0 ]; then
      state=doubt copy_doubt="a start of it that could take a copy is on record ($d/copy.state), and its log $d/error.log shows nothing since"
    else
      state=whole
    fi
    ;;
  esac
  # The rsync log of the start on record speaks of its one transfer alone.
  if [ "$log_found" = 1 ] && [ "$log_begun" = 1 ]; then
    told=$(rsync_told "$d" "$rec_mark") || { copy_why="its rsync log $d/tmp/sst.$rec_mark/rsyncd.log cannot be read"; return 1; }
  fi
  for ((i = 0; i < ${#log_walk}; i++)); do
    c=${log_walk:i:1} early=0
    case "$c" in
    S)
      # A cut is ended only by a copy known to come after it.
      if [ "$log_found" = 1 ] || [ "$state" = whole ] || [ "$state" = doubt ]; then state=whole; fi
      ;;
    I | Y) [ "$state" != doubt ] || state=whole ;;
    E) [ "$state" != whole ] || early=1 ;;
    A)
      case "$told" in
      sent) state=cut copy_seen=$d/tmp/sst.$rec_mark/rsyncd.log ;;
      none) [ "$state" != whole ] || early=1 ;;
      *)
        if [ "$state" = whole ]; then
          state=doubt copy_doubt="a state transfer into it was cut after a donor was asked, and nothing tells whether any data had moved"
          if [ "$told" = unknown ]; then
            copy_doubt+=" (its rsync log $d/tmp/sst.$rec_mark/rsyncd.log holds no word of its daemon)"
          else
            copy_doubt+=" (see $d/error.log)"
          fi
        fi
        ;;
      esac
      ;;
    esac
  done
  if [ "$state" = whole ] && [[ $log_walk != *[SIAE]* ]] && [ -e "$d/data/sst_in_progress" ]; then
    state=doubt copy_doubt="its data folder holds the mark of a state transfer ($d/data/sst_in_progress) that its log $d/error.log does not show"
  fi
  # A record that tells nothing is the first cause of a doubt.
  [ -z "$rec_doubt" ] || copy_doubt="$rec_doubt, and its log $d/error.log does not show that its last copy completed with none begun since"
  case "$state" in
  whole) copy_now=whole && [ "$early" = 0 ] || copy_now=early ;;
  cut) copy_now=kept && [ -z "$copy_seen" ] || copy_now=sent ;;
  recopy) copy_now=given ;;
  *) copy_now=doubt ;;
  esac
}
# Node n's record set to "state" with a mark of its own, on disk before
# anything goes on: the mark's line first (a record points only at a line
# its log holds), then the record, owner-only. kept_mark: the mark. Says
# why in copy_why when it cannot be.
copy_why="" kept_mark=""
keep_record() { # n whole|join|cut|recopy
  local d ident mark sum err
  d=$(ndir "$1")
  ident=$(stat -c %d:%i -- "$d/data" 2>&1) || { copy_why="its data folder $d/data cannot be read: ${ident##*: }"; return 1; }
  { read -r mark < /proc/sys/kernel/random/uuid; } 2> /dev/null || mark=""
  mark=${mark//-/}
  [[ $mark =~ ^[0-9a-f]{32}$ ]] || { copy_why="no mark for its record can be drawn (/proc/sys/kernel/random/uuid)"; return 1; }
  err=$( { umask 077 && echo "cluster.sh: copy record $2, mark $mark" >> "$d/error.log"; } 2>&1) \
    || { copy_why="its log $d/error.log cannot be written: ${err##*: }"; return 1; }
  # The server appends to it as its own user (a log this made is root's).
  if [ "$EUID" = 0 ] && [ -O "$d/error.log" ]; then chown mysql:mysql -- "$d/error.log" 2> /dev/null || true; fi
  sum=$(record_body "$2" "$ident" "$mark" | sha256sum) && sum=${sum:0:64}
  err=$( {
    umask 077 && { record_body "$2" "$ident" "$mark" && echo "sum $sum"; } > "$d/copy.state.new" \
      && sync -- "$d/error.log" "$d/copy.state.new" && mv -f -- "$d/copy.state.new" "$d/copy.state" && sync -- "$d"
  } 2>&1) || { copy_why="its record $d/copy.state cannot be written: ${err##*: }"; return 1; }
  kept_mark=$mark
}
# The verdict on node n's transfers (copy_cut), kept in its record when it
# proves something: a copy cut stays cut for every later start, one known
# whole (and the stale mark of a transfer that moved nothing) is let go; a
# doubt proves nothing and changes no record. A record that says the same
# and whose mark its log holds stays as it is. copy_now: the verdict; false
# (copy_why says why) when it cannot be read or kept.
copy_judged() { # n
  local n=$1
  copy_cut "$n" || return 1
  if [ "$log_found" = 1 ] && { { [ "$copy_now" = whole ] && [ "$rec_state" = whole ]; } \
    || { [ "$copy_now" = kept ] && [ "$rec_state" = cut ]; }; }; then
    return 0
  fi
  case "$copy_now" in
  sent | kept) keep_record "$n" cut || return 1 ;;
  early)
    # A mark of a transfer that never moved data: a start as the first node
    # would never clear it. Gone before the record says whole.
    rm -f "$(ndir "$n")/data/sst_in_progress"
    keep_record "$n" whole || return 1
    ;;
  whole) keep_record "$n" whole || return 1 ;;
  esac
}
# Why node n's folders failed its server, as the first line of a log
# (from byte from) that tells of a write refused for want of room, rights
# or a writable file system, errno numbers included: "its folder F cannot
# be written: CAUSE (LABEL: "LINE")"; empty when none does. The folder is
# the one the line names (a path in it, or one relative to the data
# folder), else the one that cannot be written now.
failure_re='No space left on device|Permission denied|Read-only file system|Disk quota exceeded|out of disk space|exceeds available storage space|(error|errno|Errcode|error number):? ?(13|28|30|122)([^0-9]|$)'
folder_cause() { # n file from label
  local d line cause where=""
  d=$(ndir "$1")
  line=$(tail -c +$(($3 + 1)) "$2" 2> /dev/null | grep -a -m1 -E "$failure_re" | cut -c1-300 || true)
  [ -n "$line" ] || return 0
  case "$line" in
  *"No space left on device"* | *"out of disk space"* | *"exceeds available storage space"*) cause="No space left on device" ;;
  *"Read-only file system"*) cause="Read-only file system" ;;
  *"Permission denied"*) cause="Permission denied" ;;
  *"Disk quota exceeded"*) cause="Disk quota exceeded" ;;
  *)
    case "$(grep -oE '(error|errno|Errcode|error number):? ?[0-9]+' <<< "$line" | head -1 | grep -oE '[0-9]+$')" in
    13) cause="Permission denied" ;;
    30) cause="Read-only file system" ;;
    122) cause="Disk quota exceeded" ;;
    *) cause="No space left on device" ;;
    esac
    ;;
  esac
  case "$line" in
  *"$d/tmp"*) where=$d/tmp ;;
  *"$d/data"* | *[\ \'\"]./*) where=$d/data ;;
  *)
    where=$(unwritable "$d/data" "$d/tmp") || where=${where%%$'\n'*}
    ;;
  esac
  if [ -n "$where" ]; then where="its folder $where"; else where="one of its folders ($d/data, $d/tmp)"; fi
  echo "$where cannot be written: $cause ($4: \"$line\")"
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
# Why node n's recovery read no position: its folders' failure, else its
# last error.
recover_error() { # n
  local d err
  d=$(ndir "$1")
  err=$(folder_cause "$1" "$d/recover.log" 0 "its recovery")
  [ -n "$err" ] || err=$(grep -a '\[ERROR\]' "$d/recover.log" 2> /dev/null | grep -v Aborting | tail -1 | cut -c1-200 || true)
  echo "$err"
}

# What node n's folder holds, in held_kind and held_what (held_note: what
# became of its last transfer, when that is worth telling):
#   cut   a copy into it was cut, or its files given up: it holds nothing;
#   pos   the position its data holds (held_what), read from the data:
#         grastate.dat is only what the server last wrote, and may be edited;
#   doubt whether its files are whole is not known (held_why says why); the
#         position its data holds (held_what; empty when it cannot be read:
#         held_note says why);
#   none  no position can be read (held_what says why);
#   bad   grastate.dat claims another history or more than the data holds
#         (held_what says which node holds what).
held_kind="" held_what="" held_note="" held_why="" held_seen=()
holds() { # n
  local n=$1
  # Read once a run while no server of it ran on the folder since.
  if [ -n "${held_seen[n]:-}" ]; then
    IFS=$'\x1f' read -r held_kind held_what held_note held_why <<< "${held_seen[n]}"
    return 0
  fi
  holds_read "$n"
  # (a separator that no field holds and read does not merge)
  held_seen[n]="$held_kind"$'\x1f'"$held_what"$'\x1f'"$held_note"$'\x1f'"$held_why"
}
holds_read() { # n
  local n=$1 d file data
  d=$(ndir "$n")
  held_note="" held_why=""
  if ! copy_judged "$n"; then
    held_kind=none held_what="node $n: $copy_why"
    return 0
  fi
  # A folder a copy began to overwrite holds nothing until a copy into it
  # completes: its recovery would read the donor's files as its own.
  case "$copy_now" in
  sent)
    held_kind=cut held_what="node $n holds nothing (its full copy was cut after a donor had begun to send it data, see $copy_seen)"
    return 0
    ;;
  kept)
    held_kind=cut held_what="node $n holds nothing (a copy into it was cut and none has completed since, see $d/copy.state)"
    return 0
    ;;
  given)
    held_kind=cut held_what="node $n holds nothing (its files were given up for a whole copy and none has completed since, see $d/copy.state)"
    return 0
    ;;
  early) held_note="its rejoin was cut before any data moved; its files are whole" ;;
  doubt) held_why=$copy_doubt ;;
  esac
  data=$(recovered "$n")
  if [ "$copy_now" = doubt ]; then
    held_kind=doubt held_what=$data
    [ -n "$data" ] || held_note="no position can be read from its data ($(recover_error "$n"), see $d/recover.log)"
    return 0
  fi
  if [ -z "$data" ]; then
    held_kind=none held_what="node $n: no position can be read ($(recover_error "$n")), see $d/data/grastate.dat and $d/recover.log"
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
# counts; so does one in doubt whose data holds no more than a node known
# whole. Nodes of different histories, a position that cannot be read, a
# grastate.dat that claims more than its data, a node in doubt that may
# hold more than every node known whole, or nodes none of which holds a
# whole copy, start nothing: it says which node holds what and the way out.
first=""
start_from() {
  local n best="" bestseq=-1 bestsafe=0 uuid="" held=() unread=() split=0 claims=0 cut=0 safe d pos doubt=() more=""
  for n in "${nodes[@]}"; do
    d=$(ndir "$n")
    if is_new "$n"; then
      held[n]="node $n holds nothing"
      continue
    fi
    holds "$n"
    case "$held_kind" in
    cut) cut=1 held[n]=$held_what; continue ;;
    none) unread+=("$n") held[n]=$held_what; continue ;;
    bad) claims=1 held[n]=$held_what; continue ;;
    doubt) doubt+=("$n"); continue ;;
    esac
    pos=$held_what
    held[n]="node $n holds $pos${held_note:+ ($held_note)}"
    [ -z "$uuid" ] || [ "$uuid" = "${pos%:*}" ] || split=1
    uuid=${pos%:*}
    safe=$(grep -c '^safe_to_bootstrap: 1' "$d/data/grastate.dat" 2> /dev/null || true)
    if [ "${pos##*:}" -gt "$bestseq" ] || { [ "${pos##*:}" = "$bestseq" ] && [ "$safe" = 1 ] && [ "$bestsafe" != 1 ]; }; then
      best=$n bestseq=${pos##*:} bestsafe=$safe
    fi
  done
  # A node in doubt counts for nothing only when its data holds no more
  # than a node known whole: never a cluster lower than a node holds.
  for n in "${doubt[@]}"; do
    holds "$n"
    if [ -n "$best" ] && [ -n "$held_what" ] && [ "${held_what%:*}" = "$uuid" ] && [ "${held_what##*:}" -le "$bestseq" ]; then
      held[n]="node $n counts for nothing (whether its files are whole is not known: $held_why; its data holds $held_what, no more than node $best)"
    else
      held[n]="node $n may hold more (whether its files are whole is not known: $held_why; its data holds ${held_what:-no position that can be read})"
      [ -n "$more" ] || more=$n
    fi
  done
  local list
  list=$(printf '%s; ' "${held[@]}")
  list=${list%; }
  if [ "$claims" = 1 ]; then
    echo "Galera cluster not started: a node's grastate.dat claims what its data does not hold ($list); find out why, then correct or remove that grastate.dat (start reads the position from the data) and start again" >&2
    return 1
  fi
  if [ "$split" = 1 ]; then
    echo "Galera cluster not started: its nodes hold different histories ($list); give each node of the history that is not kept a whole copy (scripts/cluster.sh recopy $dir N) and start again" >&2
    return 1
  fi
  if [ "${#unread[@]}" -gt 0 ]; then
    echo "Galera cluster not started: a node may hold the most and its position cannot be read ($list); mend what keeps node ${unread[0]}'s from being read, or give it a whole copy (scripts/cluster.sh recopy $dir ${unread[0]}), and start again" >&2
    return 1
  fi
  if [ -n "$more" ]; then
    holds "$more"
    local against="no node is known whole" held_now
    [ -z "$best" ] || against="node $best, the most of the nodes known whole, holds $uuid:$bestseq"
    if [ -n "$held_what" ]; then
      held_now="its data holds $held_what, $against. If its files are whole: scripts/cluster.sh accept $dir $more, then start again (the cluster starts from it)"
    else
      held_now="$held_note, and $against. If its files are whole, mend what keeps its position from being read, then scripts/cluster.sh accept $dir $more, then start again"
    fi
    echo "Galera cluster not started: node $more may hold more than every node known whole, and whether its files are whole is not known ($held_why); $held_now; if not: scripts/cluster.sh recopy $dir $more, then start again (it takes a whole copy, and what only it holds is lost) ($list)" >&2
    return 1
  fi
  if [ -z "$best" ] && [ "$cut" = 1 ]; then
    echo "Galera cluster not started: no node holds a whole copy ($list); if a node's files are whole after all: scripts/cluster.sh accept $dir N, then start again; else the cluster's data is lost" >&2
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
accept | recopy)
  # The technician's word on a node whose files are in doubt: whole, or
  # given up for a whole copy. Only while no server runs on its folder.
  exclusive
  d=$(ndir "$node")
  if [ ! -d "$d/data/mysql" ] || { [ "$cmd" = accept ] && is_new "$node"; }; then
    echo "Galera node $node holds nothing to $cmd: it has never synced (see $d/data)" >&2
    exit 1
  fi
  held_by_other "$node" && exit 1
  if running "$node"; then
    echo "Galera node $node runs: its record is its start's to keep; stop the cluster first (scripts/cluster.sh stop $dir)" >&2
    exit 1
  fi
  if [ "$cmd" = accept ]; then
    err=$(rm -f -- "$d/data/sst_in_progress" 2>&1) && [ ! -e "$d/data/sst_in_progress" ] \
      || { echo "Galera node $node: the mark $d/data/sst_in_progress cannot be removed: ${err##*: }" >&2; exit 1; }
    keep_record "$node" whole || { echo "Galera node $node: $copy_why" >&2; exit 1; }
    echo "Galera node $node: its files are on record as whole (see $d/copy.state); start counts them with the position its data holds" >&2
  else
    keep_record "$node" recopy || { echo "Galera node $node: $copy_why" >&2; exit 1; }
    echo "Galera node $node takes a whole copy at its next start (see $d/copy.state); what only its files hold is lost" >&2
  fi
  ;;
esac
