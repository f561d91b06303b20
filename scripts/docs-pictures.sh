#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) again from the real program: the station on a
# private X display with the simulated adapter and the demo database, each picture cut to the
# window it shows. Run after scripts/demo.sh has built build/desk (or set BIN to a bin folder).
# A tooltip needs a resting pointer, which this display cannot give: that picture is the one
# the widget tests draw (build/default/screens/legend_and_tooltip.png, after ctest; SCREENS
# names another folder).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BIN:-$root/build/desk/bin}
work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-pictures.XXXXXX")
source "$root/scripts/lib/station.sh"
trap 'st_cleanup; rm -rf "$work"' EXIT

export XDG_DATA_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
mkdir -p "$(dirname "$db")"
"$bin/mklockerdb" --demo "$db" >/dev/null
st_start_xvfb
# The station starts before the adapter is plugged in: the search dialog with its three
# buttons, then "Повторить" once the simulated adapter is there.
KEYVANE_PORTS=$work/kx2207 "$bin/keyvane" 2>"$work/keyvane.log" &
st_pids+=($!)

# shot TITLE NAME: the window titled TITLE (the region of the screen it covers, so that a
# dialog or a tooltip over it is in the picture) as docs/NAME.png.
shot() {
  local wid
  wid=$(xdotool search --onlyvisible --name "$1" | tail -n 1)
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$root/docs/$2.png"
  echo "docs/$2.png"
}

for ((i = 0; i < 100; i++)); do
  xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 && break
  sleep 0.1
done
sleep 1.5
shot "Поиск адаптера" search-no-adapter
st_start_sim "$bin" "$work/kx2207"
st_press "Поиск адаптера" Return
st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 20
sleep 1

st_sim client 21 1 0 3 >/dev/null
sleep 1.5
shot "^Keyvane - " station
st_sim none >/dev/null
sleep 1
st_sim client 26 0 2 3 >/dev/null
sleep 1.5
shot "^Keyvane - " check-card-stored
st_sim none >/dev/null
sleep 1
# A locker whose caption is not its number, so the journal shows both ("103 (A-03)").
st_sim client 103 1 0 3 >/dev/null
sleep 1.5
st_sim none >/dev/null
sleep 1

st_press "^Keyvane - " F2
sleep 1.5
shot "Журнал и отчёты" reports-occupied
st_press "Журнал и отчёты" ctrl+2
sleep 1
shot "Журнал и отчёты" reports-batteries
st_press "Журнал и отчёты" ctrl+3
sleep 1
shot "Журнал и отчёты" reports-journal
st_press "Журнал и отчёты" Escape
sleep 0.5

# Find a locker on another sheet.
st_press "^Keyvane - " ctrl+f
xdotool type --delay 50 "5"
xdotool key Return
sleep 1
shot "^Keyvane - " find-locker

screens=${SCREENS:-$root/build/default/screens}
if [ -f "$screens/legend_and_tooltip.png" ]; then
  cp "$screens/legend_and_tooltip.png" "$root/docs/legend-tooltip.png"
  echo "docs/legend-tooltip.png"
else
  echo "docs/legend-tooltip.png kept: run ctest first for $screens/legend_and_tooltip.png" >&2
fi
