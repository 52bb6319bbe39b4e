#!/usr/bin/env bash
# The cluster script's decisions, without a cluster or a state transfer:
# limits refused before anything is made, a retry that starts again the
# node that failed and no other, the node a cluster starts from and the
# position each node starts with, a node that cannot serve or join named
# with its cause, each folder's cluster name, and no server started on a
# data folder that another server holds. Only the last needs a real
# server: the others run the script against a stand-in server and client
# (bin/ below) whose recovery, state and log are the node folder's files.
#   tests/cluster/cluster_script.sh scripts/cluster.sh
set -uo pipefail
script=$1
# The system's shared folder: as root the nodes run as the server's user.
# Everything below writes under $work: never without a folder of its own.
work=$(mktemp -d /tmp/zuv-clusterscript.XXXXXX) && [ -d "$work" ] || { echo "no temporary folder" >&2; exit 1; }
chmod 755 "$work"
held=""
cleanup() {
  local f
  if [ -n "$held" ]; then
    kill -9 "$held" 2> /dev/null
    wait "$held" 2> /dev/null
  fi
  for f in "$work"/*; do fresh "$f"; done
  rm -rf "$work"
}
# A cluster folder gone, with any stand-in server a failed check left
# running on it.
fresh() { # folder
  local f
  for f in "$1"/n*/node.pid; do
    [ -f "$f" ] && kill -9 "$(cat "$f")" 2> /dev/null
  done
  rm -rf "$1"
}
trap cleanup EXIT
trap "exit 1" TERM INT
failed=0
check() { # what condition...
  local what=$1
  shift
  if ! "$@"; then
    echo "FAIL: $what" >&2
    failed=1
  fi
}
only_lines_of() { # file pattern: every line matches
  ! grep -qv -- "$2" "$1"
}
only_ports_in() { # folder...: nothing but its kept ports
  local d f
  for d in "$@"; do
    for f in "$d"/*; do
      case "$f" in */port.sql | */port.gcomm | */port.ist | */port.sst) ;; *) return 1 ;; esac
    done
  done
}
answers() { # socket
  mariadb --no-defaults -uroot --socket="$1" -e 'SELECT 1' > /dev/null 2>&1
}
# Servers whose command line names folder.
servers_on() { # folder
  local p count=0
  for p in $(pgrep -x mariadbd); do
    tr '\0' '\n' < "/proc/$p/cmdline" 2> /dev/null | grep -qF -- "$1" && count=$((count + 1))
  done
  echo "$count"
}

# The stand-in server: its recovery finds the node's stub.recovered
# ("uuid:seqno"; without it the recovery fails), and a start of it serves
# (runs until ended) when the node has stub.serve, else it ends at once;
# it logs the lines a real server writes then. With stub.logN, a start
# first adds that file's lines to node N's error log, with its cluster
# name for NAME. With stub.next, a start ends as one whose port was taken
# after its data moved on to stub.next's position, and nothing answers
# until the next start. Every start's arguments go to the node's
# stub.started, each start ended by a line "--".
mkdir -p "$work/bin"
# The kernel names it "mariadbd", by its file, as a real server.
cat > "$work/bin/mariadbd" << 'EOF'
#!/bin/bash
data="" log="" name="" recover=0
for a in "$@"; do
  case "$a" in
  --datadir=*) data=${a#*=} ;;
  --log-error=*) log=${a#*=} ;;
  --wsrep-cluster-name=*) name=${a#*=} ;;
  --wsrep-recover) recover=1 ;;
  esac
done
node=${data%/data}
if [ "$recover" = 1 ]; then
  if [ -f "$node/stub.recovered" ]; then
    echo "0 [Note] WSREP: Recovered position: $(cat "$node/stub.recovered")" >> "$log"
    exit 0
  fi
  printf '%s\n' "0 [ERROR] InnoDB: File ./ib_logfile0 was not found" \
    "0 [ERROR] Unknown/unsupported storage engine: InnoDB" "0 [ERROR] Aborting" >> "$log"
  exit 1
fi
{ printf '%s\n' "$@"; echo --; } >> "$node/stub.started"
for f in "$node"/stub.log[1-3]; do
  [ -f "$f" ] && sed "s/NAME/$name/" "$f" >> "${node%/*}/n${f##*log}/error.log"
done
if [ -f "$node/stub.next" ]; then
  touch "$node/stub.down"
  mv "$node/stub.next" "$node/stub.recovered"
  echo "0 [ERROR] Can't start server: Bind on TCP/IP port. Got error: 98: Address already in use" >> "$log"
  exit 1
fi
rm -f "$node/stub.down"
if [ -f "$node/stub.serve" ]; then
  # a server works in its data folder
  cd "$data" || exit 1
  rm -f "$node/stub.fifo" && mkfifo "$node/stub.fifo" && exec 3<> "$node/stub.fifo"
  echo "$$" > "$node/stub.up"
  read -r -t 600 -u 3
  exit 0
fi
printf '%s\n' "0 [ERROR] WSREP: ./gcs/src/gcs_core.cpp:core_handle_state_msg():1085: Failed to handle state message: -131 (State not recoverable)" \
  "0 [ERROR] WSREP: ./gcs/src/gcs_core.cpp:gcs_core_recv():1345: Unrecoverable error happened above. Aborting..." >> "$log"
exit 1
EOF
# Its install makes the folder of the system tables.
cat > "$work/bin/mariadb-install-db" << 'EOF'
#!/usr/bin/env bash
for a in "$@"; do case "$a" in --datadir=*) mkdir -p "${a#*=}/mysql" ;; esac; done
EOF
# The stand-in client on a node's socket: the node's stub.status (lines
# "name<TAB>value") for SHOW STATUS, "answers" for the statement on a
# table only with stub.answers, any other statement done. Without
# stub.status, without its stand-in server up, or before a start with
# stub.next ended (stub.down), no server answers.
cat > "$work/bin/mariadb" << 'EOF'
#!/usr/bin/env bash
node="" statement="" next=0
for a in "$@"; do
  [ "$next" = 1 ] && statement=$a next=0
  case "$a" in
  --socket=*) node=$(dirname "${a#*=}") ;;
  -e) next=1 ;;
  esac
done
# stub.down is made before stub.next goes: looked at in that order. Only a
# stand-in server that is up answers, as a real one: a start is looked at
# before its process may even have become the server.
up=$(cat "$node/stub.up" 2> /dev/null)
[ -f "$node/stub.status" ] && [ ! -e "$node/stub.next" ] && [ ! -e "$node/stub.down" ] \
  && [ -n "$up" ] && kill -0 "$up" 2> /dev/null || { echo "ERROR 2002 (HY000): Can't connect to local server" >&2; exit 1; }
case "$statement" in
*"SHOW STATUS LIKE '"*)
  like=${statement#*LIKE \'}
  grep "^${like%%\'*}	" "$node/stub.status"
  ;;
*"SHOW STATUS"*) cat "$node/stub.status" ;;
esac
case "$statement" in
*"SELECT 'answers'"*)
  [ -f "$node/stub.answers" ] || { echo "ERROR 1047 (08S01): WSREP has not yet prepared node for application use" >&2; exit 1; }
  echo answers
  ;;
esac
exit 0
EOF
chmod 755 "$work"/bin/*
stubbed() { PATH=$work/bin:$PATH "$@"; }
# Node n of a cluster folder with its kept ports.
node_folder() { # folder n base
  local kind
  mkdir -p "$1/n$2"
  for kind in sql gcomm ist sst; do echo "$(($3 + $2 * 10 + ${#kind}))" > "$1/n$2/port.$kind"; done
}
# A node folder's server starts, is synced in a Primary cluster and answers.
serves() { # node folder [cluster status]
  touch "$1/stub.serve" "$1/stub.answers"
  printf 'wsrep_ready\tON\nwsrep_local_state_comment\tSynced\nwsrep_last_committed\t9\nwsrep_cluster_status\t%s\n' \
    "${2:-Primary}" > "$1/stub.status"
}
# The arguments of a node folder's last start, one a line.
started_with() { # node folder
  tac "$1/stub.started" 2> /dev/null | awk 'NR > 1 && $0 == "--" {exit} NR > 1 {print}'
}
# Process pid ends within ten seconds.
wait_gone() { # pid
  for _ in $(seq 1 100); do
    kill -0 "$1" 2> /dev/null || return 0
    sleep 0.1
  done
  return 1
}
starts_at() { # node folder position: its last start began there
  started_with "$1" | grep -q -x -- "--wsrep-start-position=$2"
}
one_line() { # file pattern: a single line, matching
  [ "$(wc -l < "$1")" = 1 ] && grep -q -- "$2" "$1"
}

# Limits: refused before the folder is even made, in one line naming the limit.
while read -r name value; do
  for args in "start $work/limits" "restart $work/limits 2"; do
    # shellcheck disable=SC2086
    env "$name=$value" bash "$script" $args > "$work/out" 2> "$work/err"
    rc=$?
    check "$name=$value ($args): refused with 2, not $rc" [ "$rc" = 2 ]
    check "$name=$value ($args): nothing made" [ ! -e "$work/limits" ]
    check "$name=$value ($args): one line naming it: $(cat "$work/err")" \
      [ "$(wc -l < "$work/err")" = 1 -a "$(grep -c "^$name " "$work/err")" = 1 ]
  done
done << 'LIMITS'
ZUV_GALERA_STALL 0
ZUV_GALERA_STALL abc
ZUV_GALERA_STALL 1.5
ZUV_GALERA_STALL 010
ZUV_GALERA_STALL 99999999999999999999
ZUV_GALERA_START_MAX 0
ZUV_GALERA_START_MAX -5
ZUV_GALERA_START_MAX 86401
ZUV_GALERA_OPTIONS evs.suspect_timeout
ZUV_GALERA_OPTIONS evs.suspect_timeout=PT30S;
ZUV_GALERA_OPTIONS evs.suspect_timeout=PT30S;;evs.inactive_timeout=PT1M
LIMITS

# A node that never syncs (here its server ends at once) is tried again as
# a new node three times: always node 2. The other nodes' kept ports stay
# and nothing is made or started for them.
cluster=$work/c
for n in 1 3; do node_folder "$cluster" "$n" 20000; done
chmod -R a+rX "$cluster"
before=$(cat "$cluster"/n1/port.* "$cluster"/n3/port.*)
stubbed bash "$script" restart "$cluster" 2 > "$work/out" 2> "$work/err"
rc=$?
check "a node that never syncs: exit 1, not $rc" [ "$rc" = 1 ]
check "only node 2 named: $(cat "$work/err")" only_lines_of "$work/err" '^Galera node 2 '
check "tried three times: $(cat "$work/err")" [ "$(grep -c 'never synced: trying again' "$work/err")" = 2 ]
check "the reason in the last line: $(tail -1 "$work/err")" \
  grep -q '^Galera node 2 ended while starting (last error: .*Failed to handle state message: -131 (State not recoverable)); ' \
  <(tail -1 "$work/err")
check "nodes 1 and 3 untouched" [ "$(cat "$cluster"/n1/port.* "$cluster"/n3/port.*)" = "$before" ]
check "nothing made for nodes 1 and 3: $(ls "$cluster"/n1 "$cluster"/n3)" only_ports_in "$cluster"/n1 "$cluster"/n3
check "node 2 has its own data folder" [ -d "$cluster/n2/data/mysql" ]

# With no node running, start reads each node's position from its data
# (the server's recovery; grastate.dat is only what it last wrote) and
# starts the cluster on a node that holds the most: of equals the one
# marked safe to start, else the lowest number, with the position its data
# holds. A node without data, or whose full copy was cut (the transfer's
# mark left, or uuid 0 after a copy it asked for and never received),
# holds nothing: it joins and never counts. Only the chosen node is marked
# safe. Different histories, a position that cannot be read, a grastate.dat
# that claims more than its data or another history, or no node with a
# whole copy, start nothing and say which node holds what. The transfer's
# lines are those a real joiner writes.
# A rejoin cut before any data moved is no cut copy: its files are whole
# and count, whatever marks the cut left (the transfer's mark, Galera's
# uuid 0). The logs are those a real rejoin leaves when its server is
# killed before a donor is asked, or after one was asked and before it
# sent (its rsync daemon's log names no sender), or after it sent.
# A node: - no data; S file and data at S; F/D file F, data D (? none);
# x in another history; h its file alone in another history; c its copy cut
# (the transfer's mark); s a copy begun and not ended by its log, si ... and
# ended as an incremental one (a rejoin); z uuid 0 (s, and so without a
# log), zd ... and a copy ended after it began, zr ... and another begun
# and asked for since; r a rejoin cut before a donor was asked (the mark
# left), ra ... after one was asked and before it sent (uuid 0), rs ...
# after it began to send, ry ... and synced since (its data 99 in those
# eleven). By the node's own record of copies (copy.state): k a copy cut
# before and a later one cut before its donor sent (its log and rsync log
# tell no more than ra's), kd ... and a whole copy completed since; j a join
# recorded whose donor began to send, je ... whose donor never sent, jl its
# log shorter than when recorded, jx the record damaged, jn a join recorded
# cut after its request with no rsync log of it, w whole on record
# and a join since that no start recorded, cut after its request (data 99 too).
uuid=6a5b4c3d-0000-11f1-8000-0123456789ab
other=6a5b4c3d-0000-11f1-8000-ba9876543210
zero=00000000-0000-0000-0000-000000000000
while read -r what one two three safe want; do
  pos=$work/pos
  fresh "$pos"
  n=0
  data=()
  for held in "$one" "$two" "$three"; do
    n=$((n + 1))
    node_folder "$pos" "$n" 21000
    [ "$held" = - ] && continue
    d=$pos/n$n
    mkdir -p "$d/data/mysql"
    u=$uuid fu=$uuid
    case "$held" in
    x*) u=$other fu=$other held=${held#x} ;;
    h*) fu=$other held=${held#h} ;;
    esac
    file=${held%/*} got=${held#*/}
    began="WSREP_SST: [INFO] rsync SST started on joiner (20261215 18:33:19.512)"
    ended="WSREP_SST: [INFO] rsync SST completed on joiner (20261215 18:33:41.794)"
    asked="2026-12-15 18:33:30 1 [Note] WSREP: Requesting state transfer: success, donor: 0"
    parent="WSREP_SST: [ERROR] Parent mysqld process (PID: 19973) terminated unexpectedly. (20261215 18:33:32.031)"
    daemon=("2026/12/15 18:33:28 [8124] rsyncd version 3.2.7 starting, listening on port 13109")
    case "$held" in
    c) file=-1 got=99 && touch "$d/data/sst_in_progress" ;;
    s)
      file=-1 got=99
      printf '%s\n' "$began" "2026-12-15 18:33:19 1 [Note] WSREP: Requesting state transfer: success, donor: 0" \
        "WSREP_SST: [ERROR] Parent mysqld process (PID: 19973) terminated unexpectedly. (20261215 18:33:22.031)" \
        > "$d/error.log"
      ;;
    si) file=-1 got=99 && printf '%s\n' "$began" "${ended/rsync SST/rsync IST}" > "$d/error.log" ;;
    z*) fu=$zero file=-1 got=99 ;;&
    zd) printf '%s\n' "$began" "$ended" > "$d/error.log" ;;
    zr) printf '%s\n' "$began" "$ended" "$began" "$asked" > "$d/error.log" ;;
    r*) file=-1 got=99 && mkdir -p "$d/tmp" ;;&
    ry) printf '%s\n' "$began" "2026-12-15 18:40:02 2 [Note] WSREP: Server status change joined -> synced" > "$d/error.log" ;;
    r)
      touch "$d/data/sst_in_progress"
      printf '%s\n' "$began" "WSREP_SST: [INFO] 'ss' is selected as a socket information utility. (20261215 18:33:22.335)" \
        > "$d/error.log"
      ;;
    k* | j* | w) file=-1 got=99 fu=$zero && mkdir -p "$d/tmp" ;;&
    w)
      echo "whole 0" > "$d/copy.state"
      printf '%s\n' "$began" "$asked" "$parent" > "$d/error.log"
      ;;
    k | kd)
      printf '%s\n' "$began" "$asked" "$parent" > "$d/error.log"
      echo "cut $(stat -c %s "$d/error.log")" > "$d/copy.state"
      printf '%s\n' "$began" "$asked" "$parent" >> "$d/error.log"
      [ "$held" = kd ] && echo "$ended" >> "$d/error.log"
      printf '%s\n' "${daemon[@]}" > "$d/tmp/rsyncd.log"
      ;;
    j | je | jl | jx | jn)
      echo "join 0" > "$d/copy.state"
      printf '%s\n' "$began" "$asked" "$parent" > "$d/error.log"
      [ "$held" = jn ] || printf '%s\n' "${daemon[@]}" > "$d/tmp/rsyncd.log"
      [ "$held" = j ] && echo "2026/12/15 18:33:31 [14297] rsync to rsync_sst-data_dir/ from localhost (127.0.0.1)" >> "$d/tmp/rsyncd.log"
      [ "$held" = jl ] && echo "join 99999" > "$d/copy.state"
      [ "$held" = jx ] && echo "joined" > "$d/copy.state"
      ;;
    ra | rs)
      [ "$held" = ra ] && fu=$zero
      printf '%s\n' "$began" "2026-12-15 18:33:30 1 [Note] WSREP: Prepared IST receiver for 18-44, listening at: tcp://127.0.0.1:63361" \
        "$asked" "$parent" "WSREP_SST: [INFO] Joiner cleanup done. (20261215 18:33:34.018)" > "$d/error.log"
      [ "$held" = rs ] && daemon+=("2026/12/15 18:33:31 [14297] connect from localhost (127.0.0.1)"
        "2026/12/15 18:33:31 [14297] rsync allowed access on module rsync_sst from localhost (127.0.0.1)"
        "2026/12/15 18:33:31 [14297] rsync to rsync_sst/ from localhost (127.0.0.1)"
        "2026/12/15 18:33:31 [14297] receiving file list")
      printf '%s\n' "${daemon[@]}" "2026/12/15 18:33:32 [8124] sent 0 bytes  received 0 bytes  total size 0" > "$d/tmp/rsyncd.log"
      ;;
    esac
    [ "$got" = "?" ] || echo "$u:$got" > "$d/stub.recovered"
    data[n]=$u:$got
    printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: %s\n' \
      "$fu" "$file" "$([ "$safe" = "$n" ] && echo 1 || echo 0)" > "$d/data/grastate.dat"
  done
  chmod -R a+rX "$pos"
  stubbed bash "$script" start "$pos" > "$work/out" 2> "$work/err"
  rc=$?
  check "$what: exit 1, not $rc" [ "$rc" = 1 ]
  if [ "${want%%:*}" = none ]; then
    check "$what: refused in one line, \"${want#none:}\": $(cat "$work/err")" \
      one_line "$work/err" "^Galera cluster not started: .*${want#none:}"
    check "$what: every node named: $(cat "$work/err")" grep -q "node 1[ :].*node 2[ :].*node 3[ :]" "$work/err"
    check "$what: nothing started" [ -z "$(ls "$pos"/n*/stub.started 2> /dev/null)" ]
  else
    check "$what: starts from node $want: $(cat "$work/err")" grep -q "^Galera cluster starts from node $want (" "$work/err"
    check "$what: only node $want tried: $(cat "$work/err")" only_lines_of "$work/err" "^Galera \(cluster\|node $want\) "
    check "$what: node $want starts a new cluster at ${data[want]}: $(started_with "$pos/n$want" | grep wsrep)" \
      [ "$(started_with "$pos/n$want" | grep -c -x -e --wsrep-new-cluster -e "--wsrep-start-position=${data[want]}")" = 2 ]
    case "$one" in
    r | ra) told="node 1 holds $uuid:99 (its rejoin was cut before any data moved; its files are whole)" ;;
    rs) told="node 1 holds nothing (its full copy was cut after a donor had begun to send it data" ;;
    ry | kd) told="node 1 holds $uuid:99;" ;;
    je) told="node 1 holds $uuid:99 (its rejoin was cut before any data moved; its files are whole)" ;;
    k) told="node 1 holds nothing (a copy into it was cut and none has completed since, see $pos/n1/copy.state)" ;;
    j) told="node 1 holds nothing (its full copy was cut after a donor had begun to send it data" ;;
    jl | jx | jn | w) told="node 1 counts for nothing (a state transfer to it was cut" ;;
    *) told="" ;;
    esac
    check "$what: told \"$told\": $(cat "$work/err")" grep -qF -- "$told" "$work/err"
    # A cut stays on record, whatever the logs of later starts say; only a
    # completed copy or one known to have moved nothing ends it.
    case "$one" in
    k | j | jl | jx | jn | w)
      check "$what: node 1's copy still on record as cut: $(cat "$pos/n1/copy.state")" grep -q '^cut [0-9]*$' "$pos/n1/copy.state"
      check "$what: no recovery run on node 1's cut folder" [ ! -e "$pos/n1/recover.log" ]
      ;;
    kd | je) check "$what: node 1's folder on record as whole: $(cat "$pos/n1/copy.state")" grep -q '^whole [0-9]*$' "$pos/n1/copy.state" ;;
    esac
    check "$what: no mark of a transfer left on a node it starts from" [ ! -e "$pos/n$want/data/sst_in_progress" ]
    for n in 1 2 3; do
      marked=$(grep -c '^safe_to_bootstrap: 1' "$pos/n$n/data/grastate.dat" 2> /dev/null)
      check "$what: node $n marked safe to start: ${marked:-0}" \
        [ "${marked:-0}" = "$([ "$n" = "$want" ] || [ "$n" = "$safe" ] && echo 1 || echo 0)" ]
    done
  fi
done << POSITIONS
equals,lowest         3         7     7     0 2
equals,marked         3         7     7     3 3
highest,not-marked    9         7     7     3 1
one-without-data      -         4     6     0 3
killed,data-read      5         -1/8  5     0 2
file-behind-its-data  5/9       7     7     0 1
copy-cut,marked       c         7     7     1 2
copy-cut,by-its-log   s         7     7     1 2
rejoined,by-its-log   si        7     7     0 1
copy-cut,uuid-0       z         7     7     0 2
copy-ended,uuid-0     zd        7     7     0 1
copy-again,uuid-0     zr        7     7     0 2
rejoin-cut-unasked    r         7     7     0 1
rejoin-cut-unsent     ra        7     7     0 1
rejoin-cut-sent       rs        7     7     1 2
rejoin-cut,synced     ry        7     7     0 1
cut-then-cut-unsent   k         7     7     1 2
cut-then-whole-copy   kd        7     7     0 1
joined,donor-sent     j         7     7     1 2
joined,donor-unsent   je        7     7     0 1
joined,log-shortened  jl        7     7     1 2
joined,record-damaged jx        7     7     1 2
joined,no-rsync-log    jn        7     7     1 2
whole,joined-by-hand   w         7     7     1 2
histories             5         x5    5     0 none:different histories
unreadable            5         -1/?  5     0 none:cannot be read
file-claims-more      999999/3  7     7     0 none:node 1: its grastate.dat claims $uuid:999999 but its data holds $uuid:3
file-other-history    h5/5      7     7     0 none:node 1: its grastate.dat claims $other:5
nothing-whole         c         -     -     0 none:no node holds a whole copy
POSITIONS

# Every node serving: the cluster starts from node 2; node 1, whose copy
# was cut, joins with no position of its own (Galera's undefined state: a
# full copy), node 3 from its data's. Each folder's cluster has a name of
# its own, the same by any path that leads to it.
whole=$work/whole
fresh "$whole"
for n in 1 2 3; do
  node_folder "$whole" "$n" 22000
  mkdir -p "$whole/n$n/data/mysql"
  printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   -1\nsafe_to_bootstrap: 0\n' "$uuid" \
    > "$whole/n$n/data/grastate.dat"
  echo "$uuid:$([ "$n" = 1 ] && echo 99 || echo 7)" > "$whole/n$n/stub.recovered"
  serves "$whole/n$n"
done
touch "$whole/n1/data/sst_in_progress"
chmod -R a+rX "$whole"
ZUV_GALERA_OPTIONS="evs.suspect_timeout=PT30S;evs.inactive_timeout=PT1M" stubbed bash "$script" start "$whole" \
  > "$work/out" 2> "$work/err"
rc=$?
check "every node serving: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
for n in 1 2 3; do
  check "node $n takes the options given: $(started_with "$whole/n$n" | grep provider-options)" \
    grep -q -x -- "--wsrep-provider-options=gmcast.listen_addr=.*;gcache.size=16M;evs.suspect_timeout=PT30S;evs.inactive_timeout=PT1M" \
    <(started_with "$whole/n$n")
done
check "every node's port printed: $(cat "$work/out")" [ "$(grep -c '^ZUV_NODE[123]_PORT=220[123]3$' "$work/out")" = 3 ]
check "node 2 starts it at :7: $(started_with "$whole/n2" | grep wsrep-)" \
  [ "$(started_with "$whole/n2" | grep -c -x -e --wsrep-new-cluster -e "--wsrep-start-position=$uuid:7")" = 2 ]
check "node 3 joins at :7" [ "$(started_with "$whole/n3" | grep -c -x -e --wsrep-new-cluster -e "--wsrep-start-position=$uuid:7")" = 1 ]
check "node 1 joins with no position: $(started_with "$whole/n1" | grep -e wsrep-start -e wsrep-new)" \
  [ -z "$(started_with "$whole/n1" | grep -e --wsrep-start-position -e --wsrep-new-cluster)" ]
check "node 1's state given up: $(cat "$whole/n1/data/grastate.dat")" grep -qx "uuid: *$zero" "$whole/n1/data/grastate.dat"
name_of() { started_with "$1" | sed -n 's/^--wsrep-cluster-name=//p'; }
names=$(for n in 1 2 3; do name_of "$whole/n$n"; done | sort -u)
check "one cluster name in a folder: $names" [ "$(wc -l <<< "$names")" = 1 ]
bash "$script" stop "$whole" 2> "$work/err"
rc=$?
check "stopped: $rc $(cat "$work/err")" [ "$rc" = 0 -a ! -s "$work/err" ]
new=$work/new
for n in 1 2 3; do
  node_folder "$new" "$n" 23000
  serves "$new/n$n"
done
chmod -R a+rX "$new"
stubbed bash "$script" start "$new" > /dev/null 2> "$work/err"
rc=$?
check "a new cluster started: $rc $(cat "$work/err")" [ "$rc" = 0 ]
ln -s "$new" "$work/link"
bash "$script" kill "$work/link" 2 && stubbed bash "$script" restart "$work/link" 2 > /dev/null 2> "$work/err"
rc=$?
check "node 2 started again by a link: $rc $(cat "$work/err")" [ "$rc" = 0 ]
check "node 2 started twice" [ "$(grep -c -x -- -- "$new/n2/stub.started")" = 2 ]
# A restart of a node that runs but does not serve waits for it, and names it.
rm "$new/n2/stub.answers"
ZUV_GALERA_STALL=2 stubbed bash "$script" restart "$work/link" 2 > /dev/null 2> "$work/err"
rc=$?
check "a running node that does not serve: exit 1, not $rc" [ "$rc" = 1 ]
check "a running node that does not serve, named: $(cat "$work/err")" \
  one_line "$work/err" '^Galera node 2 is not serving: made no progress for 2 s'
bash "$script" stop "$new" 2> /dev/null
check "another folder, another name: $(name_of "$new/n1") and $names" \
  [ -n "$(name_of "$new/n1")" -a "$(name_of "$new/n1")" != "$names" ]
check "the same folder by a link, the same name: $(grep -c -x -- "--wsrep-cluster-name=$(name_of "$new/n1")" "$new/n2/stub.started") starts" \
  [ "$(grep -c -x -- "--wsrep-cluster-name=$(name_of "$new/n1")" "$new/n2/stub.started")" = 2 ]

# A node that does not serve is named with its cause in one line, the
# script's own line alone: synced but not answering a statement on a
# table; refused by the running nodes for another cluster name or history
# (its own log or a running node's says so: it is not waited for; an
# earlier start's refusal in their logs says nothing of this one); a
# running node without a majority that lasts, for start and restart alike.
while read -r what status answers in logged said; do
  f=$work/cause
  fresh "$f"
  for n in 1 2 3; do node_folder "$f" "$n" 24000; done
  mkdir -p "$f/n2/data/mysql"
  serves "$f/n2"
  [ "$answers" = 1 ] || rm "$f/n2/stub.answers"
  sed -i "s/Synced/$status/" "$f/n2/stub.status"
  [ "$logged" = - ] || echo "0 [Warning] WSREP: ${logged//_/ }" > "$f/n2/stub.log$in"
  for n in 1 2; do
    echo "0 [Warning] WSREP: handshake failed, my group: 'zuv-old', peer group: 'zuv'" > "$f/n$n/error.log"
  done
  chmod -R a+rX "$f"
  ZUV_GALERA_STALL=2 stubbed bash "$script" restart "$f" 2 > "$work/out" 2> "$work/err"
  rc=$?
  check "$what: exit 1, not $rc" [ "$rc" = 1 ]
  check "$what: one line, \"Galera node 2 ${said//_/ }\": $(cat "$work/err")" one_line "$work/err" "^Galera node 2 ${said//_/ }"
  check "$what: its server ended" wait_gone "$(cat "$f/n2/node.pid")"
done << 'CAUSES'
no-answer   Synced  0 - - made_no_progress_for_2_s_(it_is_Synced,_ready_ON,_cluster_Primary)
other-name  Joining 1 2 handshake_failed,_my_group:_'NAME',_peer_group:_'zuv' cannot_join:_the_nodes_run_under_different_cluster_names_(node_2's_log:_"handshake_failed,_my_group:_'zuv-[0-9a-f]*',_peer_group:_'zuv'";
other-name-told-by-node-1  Joining 1 1 handshake_failed,_my_group:_'zuv',_peer_group:_'NAME' cannot_join:_the_nodes_run_under_different_cluster_names_(node_1's_log:_"handshake_failed,_my_group:_'zuv',_peer_group:_'zuv-[0-9a-f]*'";
other-uuid  Joining 1 2 Quorum_impossible:_conflicting_group_UUIDs cannot_join:_the_running_nodes_hold_another_cluster's_history
CAUSES
# A restart starts the node from the position its data holds (its log from
# an earlier start aside), written to its grastate.dat; after a try cut by
# a port taken, from what its data holds then. One whose grastate.dat
# claims more is refused and not tried again, also one that never synced
# (it would start as a new node from an empty folder).
while read -r what file got next synced want; do
  f=$work/restart
  fresh "$f"
  for n in 1 2 3; do node_folder "$f" "$n" 26000; done
  mkdir -p "$f/n2/data/mysql"
  serves "$f/n2"
  echo "$uuid:$got" > "$f/n2/stub.recovered"
  [ "$next" = - ] || echo "$uuid:$next" > "$f/n2/stub.next"
  [ "$synced" = 1 ] || touch "$f/n2/unsynced"
  # an earlier start's refusal says nothing of this one
  echo "0 [Warning] WSREP: handshake failed, my group: 'zuv-old', peer group: 'zuv'" > "$f/n2/error.log"
  printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: 0\n' "$uuid" "$file" \
    > "$f/n2/data/grastate.dat"
  chmod -R a+rX "$f"
  stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
  rc=$?
  if [ "$want" = refused ]; then
    check "$what: exit 1, not $rc" [ "$rc" = 1 ]
    check "$what: refused in one line: $(cat "$work/err")" \
      one_line "$work/err" "^Galera node 2 did not start: node 2: its grastate.dat claims $uuid:$file but its data holds $uuid:$got"
    check "$what: nothing started" [ ! -e "$f/n2/stub.started" ]
    check "$what: its data kept" [ -f "$f/n2/data/grastate.dat" ]
  else
    check "$what: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
    check "$what: starts at $uuid:$want: $(started_with "$f/n2" | grep wsrep-start)" \
      starts_at "$f/n2" "$uuid:$want"
    check "$what: its grastate.dat says $uuid:$want: $(cat "$f/n2/data/grastate.dat")" \
      [ "$(grep -c -x -e "uuid: *$uuid" -e "seqno: *$want" "$f/n2/data/grastate.dat")" = 2 ]
    bash "$script" stop "$f"
  fi
done << 'RESTARTS'
killed             -1   5 - 1 5
file-behind        4    6 - 1 6
port-taken,moved   -1   5 8 1 8
file-ahead         999  3 - 1 refused
file-ahead,new     999  3 - 0 refused
RESTARTS
# A node whose copy was cut (on record) restarts with a whole copy and says
# so: no position of its own, no recovery of its files, Galera's state given
# up. A start cut again leaves it on record as cut, its logs' words aside;
# only a start that syncs clears it.
f=$work/recut
for n in 1 2 3; do node_folder "$f" "$n" 26500; done
mkdir -p "$f/n2/data/mysql" "$f/n2/tmp"
serves "$f/n2"
rm "$f/n2/stub.serve"
echo "$uuid:5" > "$f/n2/stub.recovered"
printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   5\nsafe_to_bootstrap: 0\n' "$uuid" > "$f/n2/data/grastate.dat"
echo "cut 0" > "$f/n2/copy.state"
chmod -R a+rX "$f"
for try in cut-again synced; do
  [ "$try" = synced ] && touch "$f/n2/stub.serve"
  stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
  rc=$?
  check "a cut copy, $try: exit $([ "$try" = synced ] && echo 0 || echo 1), not $rc: $(cat "$work/err")" \
    [ "$rc" = "$([ "$try" = synced ] && echo 0 || echo 1)" ]
  check "a cut copy, $try: told: $(cat "$work/err")" \
    grep -q "^Galera node 2 takes a whole copy: a copy into its data folder was cut and none has completed since (see $f/n2/copy.state)" "$work/err"
  check "a cut copy, $try: no position of its own: $(started_with "$f/n2" | grep wsrep-start)" \
    [ -z "$(started_with "$f/n2" | grep -e --wsrep-start-position -e --wsrep-new-cluster)" ]
  check "a cut copy, $try: its state given up: $(cat "$f/n2/data/grastate.dat")" grep -qx "uuid: *$zero" "$f/n2/data/grastate.dat"
  check "a cut copy, $try: no recovery run" [ ! -e "$f/n2/recover.log" ]
  # what a start cut before its donor sent leaves: its request, no sender
  [ "$try" = synced ] || printf '%s\n' "$began" "$asked" "$parent" >> "$f/n2/error.log"
  check "a cut copy, $try: on record as $([ "$try" = synced ] && echo whole || echo cut): $(cat "$f/n2/copy.state")" \
    grep -q "^$([ "$try" = synced ] && echo whole || echo cut) " "$f/n2/copy.state"
done
bash "$script" stop "$f"
# A folder the server cannot write fails its start before the server
# starts, naming the folder and the cause.
f=$work/denied
for n in 1 2 3; do node_folder "$f" "$n" 26600; done
mkdir -p "$f/n2/data/mysql" "$f/n2/tmp"
serves "$f/n2"
chmod -R a+rX "$f"
for sub in tmp data; do
  chmod 555 "$f/n2/$sub"
  stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
  rc=$?
  check "$sub not writable: exit 1, not $rc" [ "$rc" = 1 ]
  check "$sub not writable: one line naming it: $(cat "$work/err")" \
    one_line "$work/err" "^Galera node 2 did not start: its folder $f/n2/$sub cannot be written: Permission denied$"
  check "$sub not writable: nothing started" [ ! -e "$f/n2/stub.started" ]
  chmod 755 "$f/n2/$sub"
done

# A start whose pid file cannot be written ends the server it started: one
# line, and no word of that server's end from the shell.
f=$work/nopid
for n in 1 2 3; do node_folder "$f" "$n" 27000; done
mkdir -p "$f/n2/data/mysql" "$f/n2/node.pid"
serves "$f/n2"
chmod -R a+rX "$f"
stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
rc=$?
check "no pid file: exit 1, not $rc" [ "$rc" = 1 ]
check "no pid file: one line: $(cat "$work/err")" one_line "$work/err" "^Galera node 2 did not start: cannot write $f/n2/node.pid$"
check "no pid file: its server ended" [ "$(servers_on "$f/n2/")" = 0 ]

maj=$work/majority
for n in 1 2 3; do node_folder "$maj" "$n" 25000; done
mkdir -p "$maj/n1/data/mysql"
serves "$maj/n1" non-Primary
PATH=$work/bin:$PATH mariadbd --datadir="$maj/n1/data" --wsrep-node-name=n1 --log-error="$maj/n1/error.log" > /dev/null 2>&1 &
echo "$!" > "$maj/n1/node.pid"
disown
for args in "start $maj" "restart $maj 3"; do
  # shellcheck disable=SC2086
  ZUV_GALERA_STALL=2 stubbed bash "$script" $args > "$work/out" 2> "$work/err"
  rc=$?
  check "no majority ($args): exit 1, not $rc" [ "$rc" = 1 ]
  check "no majority ($args): node 1 named in one line: $(cat "$work/err")" \
    one_line "$work/err" "^Galera node 1 runs without a majority .*; stop every node (scripts/cluster.sh stop $maj) and start again$"
  check "no majority ($args): nothing started" [ -z "$(ls "$maj"/n[23]/stub.started 2> /dev/null)" ]
done
# Non-Primary for a moment (a view change after a lost node) is waited out.
serves "$maj/n3"
(
  sleep 1
  serves "$maj/n1"
) &
ZUV_GALERA_STALL=20 stubbed bash "$script" restart "$maj" 3 > /dev/null 2> "$work/err"
rc=$?
check "a majority again within the wait: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
wait
# A running node that does not answer is not told as one without a
# majority: what it holds is not known.
bash "$script" kill "$maj" 3
rm "$maj/n1/stub.status"
ZUV_GALERA_STALL=2 stubbed bash "$script" restart "$maj" 3 > /dev/null 2> "$work/err"
rc=$?
check "a running node that does not answer: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
bash "$script" stop "$maj"

# Node 2's data folder held by a server started on it by another path (its
# settings file names the folder through a link, its command line does not
# name it): the restart is refused in one line naming that server, and
# neither starts a second server nor clears the folder. The nodes lack their ports: all twelve are chosen
# before the refusal, each outside the range for outgoing connections.
ln -s "$cluster/n2" "$work/alias"
rm -f "$cluster"/n*/port.*
userarg=()
[ "$(id -u)" = 0 ] && userarg=(--user=mysql)
# A real server's folder (the stand-in made only an empty one).
rm -rf "$cluster/n2/data"
# A temporary folder of its own, for the install and the server: the
# caller's TMPDIR may be one the server's user cannot write.
mkdir -p "$work/held-tmp" && chmod 1777 "$work/held-tmp"
TMPDIR="$work/held-tmp" mariadb-install-db --no-defaults --datadir="$cluster/n2/data" \
  --tmpdir="$work/held-tmp" --auth-root-authentication-method=socket \
  --skip-test-db "${userarg[@]}" > "$work/install.log" 2>&1
check "the held folder installed: $(tail -3 "$work/install.log")" [ -d "$cluster/n2/data/mysql" ]
printf '[mysqld]\ndatadir=%s\n' "$work/alias/data" > "$work/held.cnf"
TMPDIR=$work/held-tmp mariadbd --defaults-file="$work/held.cnf" --tmpdir="$work/held-tmp" \
  --socket="$work/alias/held.sock" --skip-networking \
  --log-error="$work/held.log" --pid-file="$work/alias/held.pid" "${userarg[@]}" > "$work/held.out" 2>&1 &
held=$!
# Up once it answers (bounded: it may fail to start at all).
for _ in $(seq 1 600); do
  answers "$work/alias/held.sock" && break
  kill -0 "$held" 2> /dev/null || break
  sleep 0.2
done
check "the holding server is up: $(grep -ahE 'ERROR|rror' "$work/held.log" "$work/held.out" 2> /dev/null | tail -3)" \
  answers "$work/alias/held.sock"
ZUV_GALERA_PROVIDER=$work/no-such-provider.so bash "$script" restart "$cluster" 2 > "$work/out" 2> "$work/err"
rc=$?
check "a held folder: exit 1, not $rc" [ "$rc" = 1 ]
check "one line naming node 2 and the holding server $held: $(cat "$work/err")" \
  [ "$(wc -l < "$work/err")" = 1 -a "$(grep -c "^Galera node 2 did not start: .* is held by server process $held\$" "$work/err")" = 1 ]
read -r lo hi < /proc/sys/net/ipv4/ip_local_port_range
ports=$(cat "$cluster"/n*/port.*)
check "twelve distinct ports chosen: $ports" [ "$(sort -u <<< "$ports" | wc -l)" = 12 ]
for p in $ports; do
  check "port $p outside the range for outgoing connections $lo-$hi" [ "$p" -lt "$lo" -o "$p" -gt "$hi" ]
done
servers=$(servers_on "$cluster/n2/")
check "no server started on the held folder ($servers)" [ "$servers" = 0 ]
check "the holding server still runs" kill -0 "$held"
check "the held folder kept" [ -f "$cluster/n2/data/ibdata1" ]

# Another folder's node 2 holds a hard-linked copy of the running server's
# data (cp -al; the lock on its files is that server's) with a node.pid
# naming that server; node 1's node.pid names a program that is not a
# server but works in node 1's data folder and names it as its --datadir.
# Neither kill nor stop ends either, and a start of node 2 is refused: a
# second server on those files would destroy them.
copy=$work/copy
for n in 1 2 3; do node_folder "$copy" "$n" 28000; done
cp -al "$cluster/n2/data" "$copy/n2/data"
echo "$held" > "$copy/n2/node.pid"
mkdir -p "$copy/n1/data"
(cd "$copy/n1/data" && exec python3 -c 'import time; time.sleep(600)' --datadir="$copy/n1/data") &
stray=$!
echo "$stray" > "$copy/n1/node.pid"
alive() { [ -d "/proc/$1" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2> /dev/null; }
while read -r what args; do
  # shellcheck disable=SC2086
  bash "$script" ${args/DIR/$copy} > "$work/out" 2> "$work/err"
  rc=$?
  check "$what: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
  check "$what: the server of the linked files still runs" alive "$held"
  check "$what: the program node 1's node.pid names still runs" alive "$stray"
done << 'FOREIGN'
kill,hard-linked-copy  kill DIR 2
kill,stray-pid-file    kill DIR 1
stop                   stop DIR
FOREIGN
stubbed bash "$script" restart "$copy" 2 > "$work/out" 2> "$work/err"
rc=$?
check "a start on linked files: exit 1, not $rc" [ "$rc" = 1 ]
check "a start on linked files: one line naming their server $held: $(cat "$work/err")" \
  one_line "$work/err" "^Galera node 2 did not start: its data folder $copy/n2/data is held by server process $held (its data folder $cluster/n2/data holds the same ibdata1)$"
check "a start on linked files: nothing started" [ ! -e "$copy/n2/stub.started" ]
# A stopped cluster whose node 1 holds such a copy: start names the server
# whose files they are before it reads any node's position (the server's
# recovery on them would be a second server on live files), with the real
# server programs.
linked=$work/linked
for n in 1 2 3; do node_folder "$linked" "$n" 29000; done
cp -al "$cluster/n2/data" "$linked/n1/data"
# What that server wrote (its log, or its output when its user may not
# write the log where it is told).
server_said() { cat "$work/held.log" "$work/held.out" 2> /dev/null | wc -c; }
logged=$(server_said)
ZUV_GALERA_PROVIDER=$work/no-such-provider.so bash "$script" start "$linked" > "$work/out" 2> "$work/err"
rc=$?
check "a stopped cluster on linked files: exit 1, not $rc" [ "$rc" = 1 ]
check "a stopped cluster on linked files: one line naming their server $held: $(cat "$work/err")" \
  one_line "$work/err" "^Galera node 1 did not start: its data folder $linked/n1/data is held by server process $held (its data folder $cluster/n2/data holds the same ibdata1)$"
check "a stopped cluster on linked files: no recovery run: $(cat "$linked"/n*/recover.log 2> /dev/null | tail -3)" \
  [ -z "$(ls "$linked"/n*/recover.log 2> /dev/null)" ]
check "a stopped cluster on linked files: their server wrote nothing new: $(cat "$work/held.log" "$work/held.out" 2> /dev/null | tail -c +$((logged + 1)))" \
  [ "$(server_said)" = "$logged" ]
check "a stopped cluster on linked files: their server still runs" alive "$held"
kill -9 "$stray" 2> /dev/null
wait "$stray" 2> /dev/null

[ "$failed" = 0 ] && echo "cluster script: all checks passed"
exit "$failed"
