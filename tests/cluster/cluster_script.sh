#!/usr/bin/env bash
# The cluster script's guards, without a cluster or a state transfer: limits
# refused before anything is made, a retry that starts again the node that
# failed and no other, and no server started on a data folder that another
# server holds.
#   tests/cluster/cluster_script.sh scripts/cluster.sh
set -uo pipefail
script=$1
# The system's shared folder: as root the nodes run as the server's user.
work=$(mktemp -d /tmp/zuv-clusterscript.XXXXXX)
chmod 755 "$work"
held=""
cleanup() {
  if [ -n "$held" ]; then
    kill -9 "$held" 2> /dev/null
    wait "$held" 2> /dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT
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
LIMITS

# A node that never syncs (here its provider cannot be loaded, so it ends at
# once) is tried again as a new node three times: always node 2. The other
# nodes' kept ports stay and nothing is made or started for them.
cluster=$work/c
for n in 1 3; do
  mkdir -p "$cluster/n$n"
  for kind in sql gcomm ist sst; do echo "$((20000 + n * 10 + ${#kind}))" > "$cluster/n$n/port.$kind"; done
done
chmod -R a+rX "$cluster"
before=$(cat "$cluster"/n1/port.* "$cluster"/n3/port.*)
ZUV_GALERA_PROVIDER=$work/no-such-provider.so bash "$script" restart "$cluster" 2 > "$work/out" 2> "$work/err"
rc=$?
check "a node that never syncs: exit 1, not $rc" [ "$rc" = 1 ]
check "only node 2 named: $(cat "$work/err")" only_lines_of "$work/err" '^Galera node 2 '
check "tried three times: $(cat "$work/err")" [ "$(grep -c 'never synced: trying again' "$work/err")" = 2 ]
check "the reason in the last line: $(tail -1 "$work/err")" \
  grep -q '^Galera node 2 ended while starting (last error: .*provider' <(tail -1 "$work/err")
check "nodes 1 and 3 untouched" [ "$(cat "$cluster"/n1/port.* "$cluster"/n3/port.*)" = "$before" ]
check "nothing made for nodes 1 and 3: $(ls "$cluster"/n1 "$cluster"/n3)" only_ports_in "$cluster"/n1 "$cluster"/n3
check "node 2 has its own data folder" [ -d "$cluster/n2/data/mysql" ]

# With no node running, start reads each node's position (grastate.dat
# here) and starts the cluster on a node that holds the most: of equals the
# one marked safe to start, else the lowest number; a node without data
# joins. Only that node is marked safe. Different histories, or a position
# that cannot be read (node 2 killed, its recovery fails without a
# provider), start nothing and say which node holds what. The nodes' start
# itself fails here (no provider).
uuid=6a5b4c3d-0000-11f1-8000-0123456789ab
other=6a5b4c3d-0000-11f1-8000-ba9876543210
while read -r what one two three safe want; do
  pos=$work/pos
  rm -rf "$pos"
  n=0
  for held in "$one" "$two" "$three"; do
    n=$((n + 1))
    mkdir -p "$pos/n$n"
    for kind in sql gcomm ist sst; do echo "$((21000 + n * 10 + ${#kind}))" > "$pos/n$n/port.$kind"; done
    [ "$held" = - ] && continue
    mkdir -p "$pos/n$n/data/mysql"
    u=$uuid
    case "$held" in x*) u=$other held=${held#x} ;; esac
    printf '# GALERA saved state\nversion: 2.1\nuuid:    %s\nseqno:   %s\nsafe_to_bootstrap: %s\n' \
      "$u" "$held" "$([ "$safe" = "$n" ] && echo 1 || echo 0)" > "$pos/n$n/data/grastate.dat"
  done
  chmod -R a+rX "$pos"
  ZUV_GALERA_PROVIDER=$work/no-such-provider.so bash "$script" start "$pos" > "$work/out" 2> "$work/err"
  rc=$?
  check "$what: exit 1, not $rc" [ "$rc" = 1 ]
  if [ "$want" = none ]; then
    check "$what: refused in one line naming every node: $(cat "$work/err")" \
      [ "$(wc -l < "$work/err")" = 1 -a "$(grep -c '^Galera cluster not started: .*node 1[ :].*node 2[ :].*node 3[ :]' "$work/err")" = 1 ]
    check "$what: nothing started" [ ! -e "$pos/n1/error.log" -a ! -e "$pos/n3/error.log" ]
  else
    check "$what: starts from node $want: $(cat "$work/err")" grep -q "^Galera cluster starts from node $want (" "$work/err"
    check "$what: only node $want tried: $(cat "$work/err")" only_lines_of "$work/err" "^Galera \(cluster\|node $want\) "
    for n in 1 2 3; do
      marked=$(grep -c '^safe_to_bootstrap: 1' "$pos/n$n/data/grastate.dat" 2> /dev/null)
      check "$what: node $n marked safe to start: ${marked:-0}" \
        [ "${marked:-0}" = "$([ "$n" = "$want" ] || [ "$n" = "$safe" ] && echo 1 || echo 0)" ]
    done
  fi
done << 'POSITIONS'
equals,lowest      3 7 7 0 2
equals,marked      3 7 7 3 3
highest,not-marked 9 7 7 3 1
one-without-data   - 4 6 0 3
histories          5 x5 5 0 none
unreadable         5 -1 5 0 none
POSITIONS

# Node 2's data folder held by a server started on it by another path (its
# command line names the folder through a link): the restart is refused in
# one line naming that server, and neither starts a second server nor
# clears the folder. The nodes lack their ports: all twelve are chosen
# before the refusal, each outside the range for outgoing connections.
ln -s "$cluster/n2" "$work/alias"
rm -f "$cluster"/n*/port.*
userarg=()
[ "$(id -u)" = 0 ] && userarg=(--user=mysql)
# A temporary folder of its own: the caller's TMPDIR may be one its user
# cannot write.
mkdir -p "$work/held-tmp" && chmod 1777 "$work/held-tmp"
TMPDIR=$work/held-tmp mariadbd --no-defaults --datadir="$work/alias/data" --tmpdir="$work/held-tmp" \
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

[ "$failed" = 0 ] && echo "cluster script: all checks passed"
exit "$failed"
