#!/usr/bin/env bash
# Where the station's windows open on small screens, as a desk sees them: for each screen size
# (1024x768 and 1366x768 unless told) a private Xvfb display with a window manager (openbox),
# the simulated adapter and a demo locker database; the main window's place and state the
# first time, the reports window's place (F2), and the main window's place at the next start
# after it was moved and closed. Prints one line a window; screenshots in
# build/window-places/. Uses build/default/bin (build it first).
#   bash scripts/window-places.sh [WIDTHxHEIGHT...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${KEYVANE_BIN:-$root/build/default/bin}
out=$root/build/window-places
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1024x768 1366x768)
source "$root/scripts/lib/packages.sh"
kv_install_missing xvfb openbox xdotool x11-utils imagemagick
mkdir -p "$out"

# place TITLE: "x,y widthxheight" of the visible window titled TITLE (its frame included),
# and "maximised" when the window manager says so.
place() {
  local wid geometry state
  wid=$(xdotool search --onlyvisible --name "$1" | tail -n 1)
  geometry=$(xwininfo -id "$(xwininfo -id "$wid" -children | sed -n 's/^  Parent window id: \(0x[0-9a-f]*\).*/\1/p')" 2>/dev/null |
    awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF}
         END{print x "," y " " w "x" h}')
  state=$(xprop -id "$wid" _NET_WM_STATE 2>/dev/null)
  [[ "$state" == *MAXIMIZED_HORZ* && "$state" == *MAXIMIZED_VERT* ]] && geometry+=" maximised"
  echo "$geometry"
}

for size in "${sizes[@]}"; do
  work=$(mktemp -d "${TMPDIR:-/tmp}/kv-places.XXXXXX")
  (
    source "$root/scripts/lib/station.sh"
    trap 'st_cleanup; rm -rf "$work"' EXIT
    st_start_xvfb "$size"
    openbox >"$work/openbox.log" 2>&1 &
    st_pids+=($!)
    sleep 1
    mkdir -p "$work/run" && chmod 700 "$work/run"
    export XDG_DATA_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run
    db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
    mkdir -p "$(dirname "$db")"
    "$bin/mklockerdb" --demo "$db" >/dev/null
    st_start_sim "$bin" "$work/kx2207"
    start() {
      : >"$work/keyvane.log"
      KEYVANE_PORTS=$work/kx2207 "$bin/keyvane" 2>"$work/keyvane.log" &
      station=$!
      st_pids+=("$station")
      st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 20
      sleep 1
    }
    start
    echo "$size: main window, first start: $(place 'Keyvane - ')"
    import -window root "$out/$size-main.png"
    st_press "Keyvane - " F2
    sleep 1.5
    echo "$size: reports window (F2): $(place 'Журнал и отчёты')"
    import -window root "$out/$size-reports.png"
    st_press "Журнал и отчёты" Escape
    # Restored, moved and made smaller, then closed: the next start opens it there.
    wid=$(xdotool search --onlyvisible --name 'Keyvane - ' | tail -n 1)
    # A double click on the title bar restores a maximised window (openbox's default).
    if [[ "$(place 'Keyvane - ')" == *maximised ]]; then
      xdotool mousemove 300 10 click --repeat 2 --delay 80 1
    fi
    sleep 0.5
    xdotool windowsize "$wid" 900 600 windowmove "$wid" 40 30
    sleep 0.5
    echo "$size: main window, moved before closing: $(place 'Keyvane - ')"
    kill -TERM "$station"
    wait "$station" 2>/dev/null || true
    start
    echo "$size: main window, next start: $(place 'Keyvane - ')"
    kill -TERM "$station"
    wait "$station" 2>/dev/null || true
  )
done
