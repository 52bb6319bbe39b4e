# Sourced by the run command (not run): its virtual display and the programs
# it starts, kept in the folder $state.
#   display_start         DISPLAY of the running virtual display, or a new one
#   program_started PID EXE
#                         notes a program started on it
#   programs_stop         ends the programs noted, first: a display taken from
#                         under a program ends it with "The X11 connection broke"
#   display_stop          stops the virtual display
# shellcheck source=pidfile.sh
. "$(dirname "${BASH_SOURCE[0]}")/pidfile.sh"

display_start() {
  local pidf="$state/xvfb.pid" number="$state/xvfb.display"
  if running && [ -s "$number" ]; then
    export DISPLAY=":$(cat "$number")"
    return 0
  fi
  stop_pidfile 5
  rm -f "$number"
  # The server takes a free display itself and writes its number once it
  # takes connections: two run commands side by side get a display each.
  # The till itself runs once per machine: a second one says "Програма вже
  # запущена." whatever its display.
  Xvfb -displayfd 4 -screen 0 1280x1024x24 4> "$number" > /dev/null 2>&1 &
  echo $! > "$pidf"
  for _ in $(seq 300); do
    grep -qx '[0-9]\+' "$number" 2> /dev/null && break
    running || break
    sleep 0.1
  done
  if ! grep -qx '[0-9]\+' "$number" 2> /dev/null; then
    stop_pidfile 5
    rm -f "$number"
    echo "The virtual display (Xvfb) did not start." >&2
    return 1
  fi
  export DISPLAY=":$(cat "$number")"
}

program_started() {
  echo "$1 $(readlink -f "$2")" >> "$state/programs"
}

# A process is that program while it runs it (its id may have been given to
# another since; an ended one has no exe).
is_program() { [ "/proc/$1/exe" -ef "$2" ]; }

programs_stop() {
  local list="$state/programs" pid exe p ours=() left=()
  [ -f "$list" ] || return 0
  while read -r pid exe; do
    is_program "$pid" "$exe" && kill "$pid" 2> /dev/null && ours+=("$pid $exe")
  done < "$list"
  # Up to 10 s to end, then killed.
  for _ in $(seq 100); do
    left=()
    for p in "${ours[@]}"; do is_program "${p%% *}" "${p#* }" && left+=("$p"); done
    ours=("${left[@]}")
    [ ${#ours[@]} -eq 0 ] && break
    sleep 0.1
  done
  for p in "${ours[@]}"; do kill -9 "${p%% *}" 2> /dev/null || true; done
  rm -f "$list"
}

display_stop() {
  local pidf="$state/xvfb.pid"
  stop_pidfile 5
  rm -f "$state/xvfb.display"
}
