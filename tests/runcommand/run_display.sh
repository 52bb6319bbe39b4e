#!/usr/bin/env bash
# The run command's display and programs (scripts/rundisplay.sh): each run
# takes a display of its own, found free, and keeps it for the next start; a
# stop ends the programs it started before their display, so that none ends
# through a broken X connection, and leaves alone a process that took a noted
# program's id.
#   run_display.sh RUNDISPLAY_SH APP_DIR
set -euo pipefail
helper=$1; app=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/run-display.XXXXXX")
. "$helper"
others=()
cleanup() {
  for p in "${others[@]}"; do kill -9 "$p" 2> /dev/null || true; done
  for s in one two; do state="$work/$s"; display_stop || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Connections the X server of display :N holds (its listeners and one for
# each client), from the kernel's list of local sockets.
connections() { grep -c "/tmp/.X11-unix/X${1#:}\$" /proc/net/unix || true; }

# Two run commands side by side (two working copies): a display each.
mkdir -p "$work/one" "$work/two"
state="$work/one"; unset DISPLAY; display_start; one=$DISPLAY
state="$work/two"; unset DISPLAY; display_start; two=$DISPLAY
[ "$one" != "$two" ] || fail "both runs took $one"
state="$work/one"; unset DISPLAY; display_start
[ "$DISPLAY" = "$one" ] || fail "a second start took $DISPLAY, not the running $one"

# ZUVb of a folder of its own, on display one, held by its first box.
folder="$work/zuv"
mkdir -p "$folder"
cp "$app/ZUVb" "$app/libcloak.so" "$folder/"
before=$(connections "$one")
QT_QPA_PLATFORM=xcb DISPLAY=$one "$folder/ZUVb" > /dev/null 2> "$work/zuvb.err" &
zuvb=$!
program_started "$zuvb" "$folder/ZUVb"
for _ in $(seq 600); do
  [ "$(connections "$one")" -gt "$before" ] && break
  kill -0 "$zuvb" 2> /dev/null || break
  sleep 0.1
done
[ "$(connections "$one")" -gt "$before" ] || fail "ZUVb did not connect to $one: $(cat "$work/zuvb.err")"
# A process that took the id of a noted program is not that program.
sleep 600 &
disown $!
others+=($!)
program_started "${others[0]}" "$folder/ZUVb"

programs_stop
display_stop
rc=0
wait "$zuvb" || rc=$?
[ "$rc" -eq 143 ] || fail "ZUVb ended with $rc, not by the stop (15): $(cat "$work/zuvb.err")"
! grep -q "X11 connection" "$work/zuvb.err" || fail "ZUVb lost its display: $(cat "$work/zuvb.err")"
kill -0 "${others[0]}" 2> /dev/null || fail "the stop ended a process that was not its program"
[ ! -e "$work/one/programs" ] || fail "the stop kept its list of programs"
[ "$(connections "$one")" -eq 0 ] || fail "the display $one still takes connections"
# The other run's display is its own.
state="$work/two"; unset DISPLAY; display_start
[ "$DISPLAY" = "$two" ] || fail "the other run's display $two is gone"
echo "PASS"
