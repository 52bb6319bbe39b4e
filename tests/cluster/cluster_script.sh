#!/usr/bin/env bash
# The cluster script's decisions, without a cluster or a state transfer:
# limits refused before anything is made, a retry that starts again the
# node that failed and no other, the node a cluster starts from and the
# position each node starts with, what a node's record of its copies and
# its logs tell and what they cannot, a node that cannot serve or join
# named with its cause (its own folders' failure too), each folder's
# cluster name, and no server started on a data folder that another server
# holds. Only the last needs a real server (and a full folder a file
# system of its own): the others run the script against a stand-in server
# and client (bin/ below) whose recovery, state and log are the node
# folder's files.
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
  # a file system a failed check left mounted
  awk -v w="$work/" 'index($2, w) == 1 {print $2}' /proc/mounts | sort -r | xargs -r umount -l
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
# name for NAME; with stub.rsync, that file's lines to the log of its
# transfer's rsync daemon (in MYSQL_TMP_DIR). With stub.next, a start ends as one whose port was taken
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
[ -f "$node/stub.rsync" ] && cat "$node/stub.rsync" >> "$MYSQL_TMP_DIR/rsyncd.log"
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
# A node folder on record as state, as the script keeps it (galera.md): the
# mark's line in the node's log, then the record of its data folder.
# Prints the mark.
on_record() { # node-folder state
  local mark body
  mark=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  echo "cluster.sh: copy record $2, mark $mark" >> "$1/error.log"
  body=$(printf 'state %s\ndata %s\nmark %s' "$2" "$(stat -c %d:%i "$1/data")" "$mark")
  printf '%s\nsum %s\n' "$body" "$(printf '%s\n' "$body" | sha256sum | cut -c1-64)" > "$1/copy.state"
  echo "$mark"
}
# What a real joiner writes, in its error.log and its rsync daemon's log.
began="WSREP_SST: [INFO] rsync SST started on joiner (20261215 18:33:19.512)"
ended="WSREP_SST: [INFO] rsync SST completed on joiner (20261215 18:33:41.794)"
asked="2026-12-15 18:33:30 1 [Note] WSREP: Requesting state transfer: success, donor: 0"
parent="WSREP_SST: [ERROR] Parent mysqld process (PID: 19973) terminated unexpectedly. (20261215 18:33:32.031)"
ss="WSREP_SST: [INFO] 'ss' is selected as a socket information utility. (20261215 18:33:22.335)"
synced="2026-12-15 18:40:02 2 [Note] WSREP: Server status change joined -> synced"
daemon="2026/12/15 18:33:28 [8124] rsyncd version 3.2.7 starting, listening on port 13109"
sender=("2026/12/15 18:33:31 [14297] connect from localhost (127.0.0.1)"
  "2026/12/15 18:33:31 [14297] rsync allowed access on module rsync_sst-data_dir from localhost (127.0.0.1)"
  "2026/12/15 18:33:31 [14297] rsync to rsync_sst-data_dir/ from localhost (127.0.0.1)"
  "2026/12/15 18:33:31 [14297] receiving file list")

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
check "only node 2 named: $(cat "$work/err")" only_lines_of "$work/err" '^Galera node 2[ :]'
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
# holds. A node without data, or whose copy was cut, holds nothing: it
# joins and never counts; one whose files are in doubt counts for nothing
# only when its data holds no more than a node known whole. Only the
# chosen node is marked safe. Different histories, a position that cannot
# be read, a grastate.dat that claims more than its data or another
# history, a node in doubt that may hold more (named with both positions
# and the way out) or no node with a whole copy, start nothing and say
# which node holds what.
# A node: - no data; S file and data at S; F/D file F, data D (? none);
# x in another history; h its file alone in another history; else node
# 1's record of its copies and its logs (its data 99, or /D), the lines a
# real joiner writes:
#   on record as whole (w), its log since then: wr renamed (rotated: no
#   log left, as deleted), we emptied, wt truncated and grown again by a
#   join by hand cut after its request; wh a join by hand cut after its
#   request; wm nothing, with a transfer's mark in the data folder; wu a
#   rejoin cut before its request (the mark left);
#   a start of a joiner on record (j): its donor sent (j), its rsync daemon
#   started and named no sender (je), its rsync log empty (jf: a full tmp),
#   none (jn), cut before its request (ju), synced (jy), an incremental
#   rejoin completed (ji), nothing logged since (j0), its log renamed (jr),
#   a whole copy completed and then a join by hand cut after its request
#   with senders in the rsync log of the first (jh), its donor sent and
#   the next start's record not written after its line was logged (jw);
#   a cut on record (k), then a start cut before its donor sent (k), a whole
#   copy completed (kd), its log truncated and grown again by a whole copy
#   (kt); given up for a whole copy (g);
#   no record (n): two copies begun and none completed (n2), a copy
#   completed (nd), no log (n0); another node's record (f) or one cut short
#   (t), with n2's log; a cut record changed to whole (ds); the record of an
#   earlier cluster.sh, whole, and a log shorter than it says (l).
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
    mkdir -p "$d/data/mysql" "$d/tmp"
    u=$uuid fu=$uuid
    case "$held" in
    x*) u=$other fu=$other held=${held#x} ;;
    h*) fu=$other held=${held#h} ;;
    esac
    case "$held" in
    [a-z]*) code=${held%%/*} file=-1 got=99 && [[ $held != */* ]] || got=${held#*/} ;;
    *) code="" file=${held%/*} got=${held#*/} ;;
    esac
    case "$code" in
    j* | k* | n* | f | t | ds) fu=$zero ;;
    esac
    case "$code" in
    "") on_record "$d" whole > /dev/null ;;
    w*) on_record "$d" whole > /dev/null ;;&
    wr) mv "$d/error.log" "$d/error.log.1" ;;
    we) : > "$d/error.log" ;;
    wt) printf '%s\n' "$ss" "$ss" "$began" "$asked" "$parent" > "$d/error.log" ;;
    wh) printf '%s\n' "$began" "$asked" "$parent" >> "$d/error.log" ;;
    wm) touch "$d/data/sst_in_progress" ;;
    wu) touch "$d/data/sst_in_progress" && printf '%s\n' "$began" "$ss" >> "$d/error.log" ;;
    j*) mark=$(on_record "$d" join) && mkdir -p "$d/tmp/sst.$mark" ;;&
    j | jw | je | jf | jn | jr) printf '%s\n' "$began" "$asked" "$parent" >> "$d/error.log" ;;&
    j | jw) printf '%s\n' "$daemon" "${sender[@]}" > "$d/tmp/sst.$mark/rsyncd.log" ;;&
    jw) echo "cluster.sh: copy record cut, mark $(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" >> "$d/error.log" ;;
    je) echo "$daemon" > "$d/tmp/sst.$mark/rsyncd.log" ;;
    jf) : > "$d/tmp/sst.$mark/rsyncd.log" ;;
    jr) mv "$d/error.log" "$d/error.log.1" ;;
    ju) touch "$d/data/sst_in_progress" && printf '%s\n' "$began" "$ss" >> "$d/error.log" ;;
    jy) printf '%s\n' "$began" "$synced" >> "$d/error.log" ;;
    ji) printf '%s\n' "$began" "${ended/rsync SST/rsync IST}" >> "$d/error.log" ;;
    jh)
      printf '%s\n' "$began" "$asked" "$ended" "$synced" "$began" "$asked" "$parent" >> "$d/error.log"
      printf '%s\n' "$daemon" "${sender[@]}" > "$d/tmp/sst.$mark/rsyncd.log"
      ;;
    k*) mark=$(on_record "$d" cut) && mkdir -p "$d/tmp/sst.$mark" ;;&
    k) printf '%s\n' "$began" "$asked" "$parent" >> "$d/error.log" && echo "$daemon" > "$d/tmp/sst.$mark/rsyncd.log" ;;
    kd) printf '%s\n' "$began" "$asked" "$ended" >> "$d/error.log" ;;
    kt) printf '%s\n' "$ss" "$ss" "$began" "$asked" "$ended" "$synced" > "$d/error.log" ;;
    g) on_record "$d" recopy > /dev/null ;;
    n2 | f | t | ds) printf '%s\n' "$began" "$asked" "$ended" "$synced" "$began" "$asked" "$parent" \
      "$began" "$asked" "$parent" > "$d/error.log" ;;&
    nd) printf '%s\n' "$began" "$asked" "$ended" > "$d/error.log" ;;
    t) on_record "$d" cut > /dev/null && truncate -s 12 "$d/copy.state" ;;
    ds) on_record "$d" cut > /dev/null && sed -i 's/^state cut$/state whole/' "$d/copy.state" ;;
    l)
      echo "whole 99999" > "$d/copy.state"
      echo "$ss" > "$d/error.log"
      ;;
    esac
    [ "$got" = "?" ] || echo "$u:$got" > "$d/stub.recovered"
    data[n]=$u:$got
    printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: %s\n' \
      "$fu" "$file" "$([ "$safe" = "$n" ] && echo 1 || echo 0)" > "$d/data/grastate.dat"
  done
  # another node's record, as it is in its own folder
  [ "${one%%/*}" != f ] || cp "$pos/n2/copy.state" "$pos/n1/copy.state"
  kept=$(cat "$pos/n1/copy.state" 2> /dev/null)
  chmod -R a+rX "$pos"
  stubbed bash "$script" start "$pos" > "$work/out" 2> "$work/err"
  rc=$?
  check "$what: exit 1, not $rc" [ "$rc" = 1 ]
  if [ "$want" = more ]; then
    # Node 1 in doubt, its data holding more than every node known whole.
    case "${one%%/*}" in
    wt | wh | jn | jh) why="a state transfer into it was cut after a donor was asked, and nothing tells whether any data had moved" ;;
    wm) why="its data folder holds the mark of a state transfer ($pos/n1/data/sst_in_progress) that its log $pos/n1/error.log does not show" ;;
    jf) why="(its rsync log $pos/n1/tmp/sst.$mark/rsyncd.log holds no word of its daemon)" ;;
    j0) why="a start of it that could take a copy is on record ($pos/n1/copy.state), and its log $pos/n1/error.log shows nothing since" ;;
    jr) why="a start of it that could take a copy is on record ($pos/n1/copy.state), and its log $pos/n1/error.log no longer shows what came of it" ;;
    n* | xn*) why="its record $pos/n1/copy.state is missing, and its log $pos/n1/error.log does not show that its last copy completed with none begun since" ;;
    f) why="its record $pos/n1/copy.state is another data folder's" ;;
    t) why="its record $pos/n1/copy.state is damaged" ;;
    ds) why="its record $pos/n1/copy.state is damaged (its sum does not match)" ;;
    esac
    if [ "$two" = - ]; then
      holds="its data holds ${data[1]}, no node is known whole"
    elif [ "${one#*/}" = "?" ]; then
      holds="no position can be read from its data (0 [ERROR] Unknown/unsupported storage engine: InnoDB, see $pos/n1/recover.log), and node 2, the most of the nodes known whole, holds ${data[2]}"
    else
      holds="its data holds ${data[1]}, node 2, the most of the nodes known whole, holds ${data[2]}"
    fi
    check "$what: refused in one line, naming node 1, why, both positions and the way out: $(cat "$work/err")" \
      one_line "$work/err" "^Galera cluster not started: node 1 may hold more than every node known whole, and whether its files are whole is not known ("
    for part in "$why" "$holds" "scripts/cluster.sh accept $pos 1, then start again" "if not: scripts/cluster.sh recopy $pos 1, then start again"; do
      check "$what: told \"$part\": $(cat "$work/err")" grep -qF -- "$part" "$work/err"
    done
  elif [ "${want%%:*}" = none ]; then
    check "$what: refused in one line, \"${want#none:}\": $(cat "$work/err")" \
      one_line "$work/err" "^Galera cluster not started: .*${want#none:}"
  else
    check "$what: starts from node $want: $(cat "$work/err")" grep -q "^Galera cluster starts from node $want (" "$work/err"
    check "$what: only node $want tried: $(cat "$work/err")" only_lines_of "$work/err" "^Galera \(cluster\|node $want\) "
    check "$what: node $want starts a new cluster at ${data[want]}: $(started_with "$pos/n$want" | grep wsrep)" \
      [ "$(started_with "$pos/n$want" | grep -c -x -e --wsrep-new-cluster -e "--wsrep-start-position=${data[want]}")" = 2 ]
    case "${one%%/*}" in
    wu | je | ju) told="node 1 holds ${data[1]} (its rejoin was cut before any data moved; its files are whole)" ;;
    wr | we | jy | ji | kd | nd | l) told="node 1 holds ${data[1]};" ;;
    j | jw) told="node 1 holds nothing (its full copy was cut after a donor had begun to send it data, see $pos/n1/tmp/sst.$mark/rsyncd.log)" ;;
    k | kt) told="node 1 holds nothing (a copy into it was cut and none has completed since, see $pos/n1/copy.state)" ;;
    g) told="node 1 holds nothing (its files were given up for a whole copy and none has completed since, see $pos/n1/copy.state)" ;;
    jf | n2) told="node 1 counts for nothing (whether its files are whole is not known: " ;;
    *) told="" ;;
    esac
    check "$what: told \"$told\": $(cat "$work/err")" grep -qF -- "$told" "$work/err"
    # A cut stays on record, whatever the logs of later starts say; only a
    # completed copy or one known to have moved nothing ends it.
    case "${one%%/*}" in
    j | jw | k | kt)
      check "$what: node 1's copy still on record as cut: $(cat "$pos/n1/copy.state")" grep -qx 'state cut' "$pos/n1/copy.state"
      check "$what: no recovery run on node 1's cut folder" [ ! -e "$pos/n1/recover.log" ]
      ;;
    g) check "$what: node 1 still on record as given up: $(cat "$pos/n1/copy.state")" grep -qx 'state recopy' "$pos/n1/copy.state" ;;
    w* | kd | je | ju | jy | ji | nd | l)
      check "$what: node 1's folder on record as whole: $(cat "$pos/n1/copy.state")" grep -qx 'state whole' "$pos/n1/copy.state" ;;
    esac
    check "$what: no mark of a transfer left on a node it starts from" [ ! -e "$pos/n$want/data/sst_in_progress" ]
    for n in 1 2 3; do
      marked=$(grep -c '^safe_to_bootstrap: 1' "$pos/n$n/data/grastate.dat" 2> /dev/null)
      check "$what: node $n marked safe to start: ${marked:-0}" \
        [ "${marked:-0}" = "$([ "$n" = "$want" ] || [ "$n" = "$safe" ] && echo 1 || echo 0)" ]
    done
  fi
  if [ "$want" = more ] || [ "${want%%:*}" = none ]; then
    check "$what: every node named: $(cat "$work/err")" grep -q "node 1[ :].*node 2[ :].*node 3[ :]" "$work/err"
    check "$what: nothing started" [ -z "$(ls "$pos"/n*/stub.started 2> /dev/null)" ]
    # a doubt proves nothing: no record is changed by it
    [ "$want" != more ] || check "$what: node 1's record as it was: $(cat "$pos/n1/copy.state" 2> /dev/null)" \
      [ "$(cat "$pos/n1/copy.state" 2> /dev/null)" = "$kept" ]
  fi
  # No word of a cut where no transfer was cut.
  case "${one%%/*}" in
  [0-9]* | wr | we | wm | j0 | nd | n0 | g | l) check "$what: no cut told: $(cat "$work/err")" [ "$(grep -cw cut "$work/err")" = 0 ] ;;
  esac
done << POSITIONS
equals,lowest              3         7      7      0 2
equals,marked              3         7      7      3 3
highest,not-marked         9         7      7      3 1
one-without-data           -         4      6      0 3
killed,data-read           5         -1/8   5      0 2
file-behind-its-data       5/9       7      7      0 1
whole,log-rotated          wr        7      7      0 1
whole,log-emptied          we        7      7      0 1
every-log-rotated          wr/3      wr/7   wr/7   0 2
whole,regrown,join-by-hand wt        7      7      0 more
whole,joined-by-hand       wh        7      7      0 more
whole,mark-not-logged      wm        7      7      0 more
rejoin-cut-unasked         wu        7      7      0 1
joined,donor-sent          j         7      7      1 2
joined,donor-sent,record-unwritten jw 7  7      1 2
joined,donor-unsent        je        7      7      0 1
joined,tmp-full            jf        7      7      0 more
joined,tmp-full,behind     jf/5      7      7      0 2
joined,no-rsync-log        jn        7      7      0 more
joined,unasked             ju        7      7      0 1
joined,synced              jy        7      7      0 1
joined,rejoined            ji        7      7      0 1
joined,nothing-logged      j0        7      7      0 more
joined,log-rotated         jr        7      7      0 more
joined,then-by-hand        jh        7      7      0 more
cut-then-cut-unsent        k         7      7      1 2
cut-then-whole-copy        kd        7      7      0 1
cut,regrown-whole-copy     kt        7      7      1 2
given-up                   g         7      7      1 2
no-record,two-cuts         n2        7      7      0 more
no-record,two-cuts,behind  n2/7      7      7      0 2
no-record,another-history  xn2/5     7      7      0 more
no-record,copy-completed   nd        7      7      0 1
no-record,no-log           n0        7      7      0 more
no-record,unreadable       n0/?      7      7      0 more
no-record,none-whole       n0        -      -      0 more
another-nodes-record       f         7      7      0 more
record-cut-short           t         7      7      0 more
record-changed             ds        7      7      0 more
earlier-record,log-shorter l         7      7      0 1
histories                  5         x5     5      0 none:different histories
unreadable                 5         -1/?   5      0 none:cannot be read
file-claims-more           999999/3  7      7      0 none:node 1: its grastate.dat claims $uuid:999999 but its data holds $uuid:3
file-other-history         h5/5      7      7      0 none:node 1: its grastate.dat claims $other:5
nothing-whole              k         -      -      0 none:no node holds a whole copy
POSITIONS
# The ways out a refusal names: node 1 in doubt (its log truncated and
# grown again by a join by hand cut after its request), its data ahead of
# the others. Accepted as whole, the cluster starts from it at what its
# data holds; given up, from node 2, node 1 taking a whole copy.
for way in accept recopy; do
  f=$work/way
  fresh "$f"
  for n in 1 2 3; do
    node_folder "$f" "$n" 21500
    mkdir -p "$f/n$n/data/mysql" "$f/n$n/tmp"
    on_record "$f/n$n" whole > /dev/null
    echo "$uuid:$([ "$n" = 1 ] && echo 99 || echo 7)" > "$f/n$n/stub.recovered"
    printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   -1\nsafe_to_bootstrap: 0\n' "$uuid" > "$f/n$n/data/grastate.dat"
  done
  printf '%s\n' "$ss" "$began" "$asked" "$parent" > "$f/n1/error.log"
  chmod -R a+rX "$f"
  stubbed bash "$script" start "$f" > /dev/null 2> "$work/err"
  check "$way: refused first: $(cat "$work/err")" grep -q "scripts/cluster.sh $way $f 1, then start again" "$work/err"
  bash "$script" "$way" "$f" 1 > /dev/null 2> "$work/err"
  rc=$?
  check "$way: exit 0, not $rc: $(cat "$work/err")" [ "$rc" = 0 ]
  check "$way: told in one line: $(cat "$work/err")" one_line "$work/err" "^Galera node 1"
  stubbed bash "$script" start "$f" > /dev/null 2> "$work/err"
  if [ "$way" = accept ]; then
    check "$way: starts from node 1 at $uuid:99: $(cat "$work/err")" \
      [ "$(started_with "$f/n1" | grep -c -x -e --wsrep-new-cluster -e "--wsrep-start-position=$uuid:99")" = 2 ]
  else
    check "$way: starts from node 2, node 1 given up: $(cat "$work/err")" \
      grep -q "^Galera cluster starts from node 2 (node 1 holds nothing (its files were given up for a whole copy" "$work/err"
  fi
done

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
  on_record "$whole/n$n" "$([ "$n" = 1 ] && echo cut || echo whole)" > /dev/null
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
# A running node's record is its start's: neither taken as whole nor given up by hand.
for way in accept recopy; do
  kept=$(cat "$new/n2/copy.state")
  bash "$script" "$way" "$new" 2 > /dev/null 2> "$work/err"
  rc=$?
  check "$way of a running node: exit 1, not $rc" [ "$rc" = 1 ]
  check "$way of a running node: one line naming it: $(cat "$work/err")" \
    one_line "$work/err" "^Galera node 2 runs: its record is its start's to keep; stop the cluster first (scripts/cluster.sh stop $new)$"
  check "$way of a running node: its record as it was" [ "$(cat "$new/n2/copy.state")" = "$kept" ]
done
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
  on_record "$f/n2" whole > /dev/null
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
  on_record "$f/n2" whole > /dev/null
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
# A node whose copy was cut, whose files were given up or whose files are
# in doubt (its record lost, or another node's) restarts with a whole copy
# and says why, never telling a cut that its logs do not show: no position
# of its own, no recovery of its files, Galera's state given up. A start
# cut again leaves it on record as taking a whole copy, its logs' words
# aside; only a start that syncs clears it.
while read -r what record said; do
  f=$work/recut
  fresh "$f"
  for n in 1 2 3; do node_folder "$f" "$n" 26500; done
  mkdir -p "$f/n1/data" "$f/n2/data/mysql" "$f/n2/tmp"
  serves "$f/n2"
  rm "$f/n2/stub.serve"
  echo "$uuid:5" > "$f/n2/stub.recovered"
  printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   5\nsafe_to_bootstrap: 0\n' "$uuid" > "$f/n2/data/grastate.dat"
  # two copies begun and none completed
  [ "$record" = cut ] || printf '%s\n' "$began" "$asked" "$parent" "$began" "$asked" "$parent" > "$f/n2/error.log"
  case "$record" in
  cut | recopy) on_record "$f/n2" "$record" > /dev/null ;;
  foreign) on_record "$f/n1" whole > /dev/null && cp "$f/n1/copy.state" "$f/n2/copy.state" ;;
  esac
  chmod -R a+rX "$f"
  for try in cut-again synced; do
    [ "$try" = synced ] && touch "$f/n2/stub.serve"
    stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
    rc=$?
    check "$what, $try: exit $([ "$try" = synced ] && echo 0 || echo 1), not $rc: $(cat "$work/err")" \
      [ "$rc" = "$([ "$try" = synced ] && echo 0 || echo 1)" ]
    check "$what, $try: told: $(cat "$work/err")" \
      grep -qF "Galera node 2 takes a whole copy: ${said//_/ }" "$work/err"
    [ "$record" = cut ] || check "$what, $try: no cut told: $(cat "$work/err")" [ "$(grep -cw cut "$work/err")" = 0 ]
    check "$what, $try: no position of its own: $(started_with "$f/n2" | grep wsrep-start)" \
      [ -z "$(started_with "$f/n2" | grep -e --wsrep-start-position -e --wsrep-new-cluster)" ]
    check "$what, $try: its state given up: $(cat "$f/n2/data/grastate.dat")" grep -qx "uuid: *$zero" "$f/n2/data/grastate.dat"
    check "$what, $try: no recovery run" [ ! -e "$f/n2/recover.log" ]
    # what a start cut before its donor sent leaves: its request, no sender
    [ "$try" = synced ] || printf '%s\n' "$began" "$asked" "$parent" >> "$f/n2/error.log"
    state=$([ "$record" = cut ] && echo cut || echo recopy)
    [ "$try" = synced ] && state=whole
    check "$what, $try: on record as $state: $(cat "$f/n2/copy.state")" grep -qx "state $state" "$f/n2/copy.state"
    # the same node's files, given up once
    [ "$record" = cut ] || said="its_files_were_given_up_for_one_and_none_has_completed_since_(see_$f/n2/copy.state)"
  done
  bash "$script" stop "$f"
done << RECUT
cut-on-record   cut      a_copy_into_its_data_folder_was_cut_and_none_has_completed_since_(see_$work/recut/n2/copy.state)
given-up        recopy   its_files_were_given_up_for_one_and_none_has_completed_since_(see_$work/recut/n2/copy.state)
record-lost     -        whether_its_files_are_whole_is_not_known_(its_record_$work/recut/n2/copy.state_is_missing,_and_its_log_$work/recut/n2/error.log_does_not_show_that_its_last_copy_completed_with_none_begun_since)
another-nodes   foreign  whether_its_files_are_whole_is_not_known_(its_record_$work/recut/n2/copy.state_is_another_data_folder's
RECUT
# A folder the server cannot write, or one without room (a small file
# system of its own, filled), fails its start before the server starts,
# naming the folder and the cause.
f=$work/denied
for n in 1 2 3; do node_folder "$f" "$n" 26600; done
mkdir -p "$f/n2/data/mysql" "$f/n2/tmp"
serves "$f/n2"
on_record "$f/n2" whole > /dev/null
chmod -R a+rX "$f"
mountable=1
for sub in tmp data; do
  for how in rights full; do
    if [ "$how" = rights ]; then
      chmod 555 "$f/n2/$sub"
      cause="Permission denied"
    else
      mv "$f/n2/$sub" "$f/n2/$sub.kept" && mkdir "$f/n2/$sub"
      if ! mount -t tmpfs -o size=256k,mode=755 tmpfs "$f/n2/$sub" 2> /dev/null; then
        mountable=0
        rmdir "$f/n2/$sub" && mv "$f/n2/$sub.kept" "$f/n2/$sub"
        continue
      fi
      cp -a "$f/n2/$sub.kept/." "$f/n2/$sub/"
      head -c 1M /dev/zero > "$f/n2/$sub/filler" 2> /dev/null
      cause="No space left on device"
    fi
    stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
    rc=$?
    check "$sub $how: exit 1, not $rc" [ "$rc" = 1 ]
    check "$sub $how: one line naming it: $(cat "$work/err")" \
      one_line "$work/err" "^Galera node 2 did not start: its folder $f/n2/$sub cannot be written: $cause$"
    check "$sub $how: nothing started" [ ! -e "$f/n2/stub.started" ]
    if [ "$how" = rights ]; then
      chmod 755 "$f/n2/$sub"
    else
      umount "$f/n2/$sub" && rmdir "$f/n2/$sub" && mv "$f/n2/$sub.kept" "$f/n2/$sub"
    fi
  done
done
[ "$mountable" = 1 ] || echo "cluster script: no file system can be mounted here: full folders not checked" >&2
# A folder that fails the server once it runs is named with the cause, as
# the server's or its rsync daemon's lines tell it (errno numbers too, a
# path relative to the data folder), and the start is not tried again, not
# even as a new node by one that never synced. In the lines DIR stands for
# the node's folder.
while read -r what sub cause in line; do
  f=$work/failing
  fresh "$f"
  for n in 1 2 3; do node_folder "$f" "$n" 26700; done
  mkdir -p "$f/n2/data/mysql" "$f/n2/tmp"
  serves "$f/n2"
  rm "$f/n2/stub.serve"
  on_record "$f/n2" whole > /dev/null
  [ "${what#*,}" != never-synced ] || touch "$f/n2/unsynced"
  line=${line//DIR/$f/n2}
  echo "$line" > "$f/n2/stub.$in"
  chmod -R a+rX "$f"
  stubbed bash "$script" restart "$f" 2 > /dev/null 2> "$work/err"
  rc=$?
  check "$what: exit 1, not $rc" [ "$rc" = 1 ]
  check "$what: one line naming its folder and the cause: $(cat "$work/err")" one_line "$work/err" \
    "^Galera node 2 ended while starting: its folder $f/n2/$sub cannot be written: ${cause//_/ } (its $([ "$in" = rsync ] && echo "rsync ")log: \"$(sed 's/[][\.*^$]/\\&/g' <<< "$line")\"); see $f/n2/error.log$"
  check "$what: tried once" [ "$(grep -c -x -- -- "$f/n2/stub.started")" = 1 ]
done << 'FAILING'
innodb-no-room   data No_space_left_on_device log2  0 [ERROR] InnoDB: preallocating 12582912 bytes for file ./ibtmp1 failed with error 28
innodb-no-room,never-synced data No_space_left_on_device log2  0 [ERROR] InnoDB: preallocating 12582912 bytes for file ./ibtmp1 failed with error 28
gcache-no-room   data No_space_left_on_device log2  0 [ERROR] WSREP: Requested size 16778520 for 'DIR/data//galera.cache' exceeds available storage space 11575296
tmp-read-only    tmp  Read-only_file_system   log2  0 [ERROR] mariadbd: Can't create/write to file 'DIR/tmp/ibRt3x7a' (Errcode: 30 "Read-only file system")
sst-conf-denied  data Permission_denied       log2  /usr/bin/wsrep_sst_rsync: line 711: DIR/data/rsync_sst.conf: Permission denied
rsync-no-room    data No_space_left_on_device rsync 2026/12/17 05:21:42 [26405] rsync: [receiver] write failed on "DIR/data/ibdata1" (in rsync_sst-data_dir): No space left on device (28)
FAILING

# A start whose pid file cannot be written ends the server it started: one
# line, and no word of that server's end from the shell.
f=$work/nopid
for n in 1 2 3; do node_folder "$f" "$n" 27000; done
mkdir -p "$f/n2/data/mysql" "$f/n2/node.pid"
serves "$f/n2"
on_record "$f/n2" whole > /dev/null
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
