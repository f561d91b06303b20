# Shell helpers shared by the demo and the end-to-end tests: a simulated adapter driven
# through a FIFO, waits on log lines, a private X display. Source it with $work set to a
# folder of the caller's own; every process started here is ended by its pid in st_cleanup.

st_pids=()

# Window titles are UTF-8: in a C locale xdotool's name patterns miss the Cyrillic titles.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
  *UTF-8* | *utf8*) ;;
  *) export LC_ALL=C.UTF-8 ;;
esac

st_cleanup() {
  exec 3>&- 2>/dev/null || true
  local pid
  for pid in "${st_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}

# st_wait_for FILE PATTERN SECONDS: waits until FILE holds a line matching PATTERN.
st_wait_for() {
  local i
  for ((i = 0; i < $3 * 10; i++)); do
    grep -q -E -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "timed out waiting for '$2' in $1" >&2
  return 1
}

# st_start_sim BIN LINK: starts kx2207-sim with its pty at LINK, commands through fd 3.
st_start_sim() {
  mkfifo "$work/sim.in"
  "$1/kx2207-sim" --link "$2" --log "$work/sim.log" <"$work/sim.in" >"$work/sim.out" &
  st_pids+=($!)
  exec 3>"$work/sim.in"
  st_wait_for "$work/sim.out" '^ready' 10
}

# st_sim COMMAND...: sends one command and waits for its answer line, which it prints.
st_sim() {
  local before i
  before=$(grep -c -E '^(ok|error)' "$work/sim.out" || true)
  echo "$*" >&3
  for ((i = 0; i < 50; i++)); do
    [ "$(grep -c -E '^(ok|error)' "$work/sim.out" || true)" -gt "$before" ] && break
    sleep 0.1
  done
  tail -n 1 "$work/sim.out"
}

# st_start_xvfb [WIDTHxHEIGHT]: a private X display (1280x800 unless told), exported as
# DISPLAY. Xvfb picks a free number itself, so tests running side by side never race for one.
st_start_xvfb() {
  : >"$work/display"
  Xvfb -displayfd 4 -screen 0 "${1:-1280x800}x24" -nolisten tcp 4>"$work/display" >"$work/xvfb.log" 2>&1 &
  st_pids+=($!)
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; return 1; }
  export DISPLAY=":$(tr -cd '0-9' <"$work/display")"
}

# st_press TITLE KEY: gives the window titled TITLE the keyboard focus and presses KEY.
st_press() {
  local i wid
  for ((i = 0; i < 100; i++)); do
    wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) && [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "no window '$1'" >&2; return 1; }
  xdotool windowfocus --sync "$wid" key "$2"
}
