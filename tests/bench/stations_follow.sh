#!/usr/bin/env bash
# Real stations following a busy locker file: N `keyvane` processes, each with its own
# simulated adapter, data folder and instance lock, their Locks.ini pointing at FILE (for
# example the file of a running desks_bench, printed on its first line), for SECONDS. Every
# line of their traces is written (KEYVANE_TRACE_ALL=1), so each adapter poll's
# "CheckingCard: Тайм аут" line gives the gap between polls: the window's loop stalled by
# whatever it did in between (taking pictures of the file, repainting the map).
# Usage: stations_follow.sh BIN_DIR SOURCE_DIR FILE SECONDS [N (3)]
set -euo pipefail
bin=$1
src=$2
file=$3
seconds=$4
count=${5:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-stations.XXXXXX")
source "$src/scripts/lib/station.sh"
trap 'st_cleanup; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen KEYVANE_TRACE_ALL=1

for ((i = 1; i <= count; i++)); do
  mkfifo "$work/sim$i.in"
  "$bin/kx2207-sim" --link "$work/kx$i" --log "$work/sim$i.log" <"$work/sim$i.in" >"$work/sim$i.out" &
  st_pids+=($!)
  eval "exec $((10 + i))>\"$work/sim$i.in\""
  st_wait_for "$work/sim$i.out" '^ready' 10
  data=$work/xdg$i/Quellmark/Tessary
  mkdir -p "$data" "$work/run$i" && chmod 700 "$work/run$i"
  printf '[Common]\nBoxes=%s\nTapes=%s\n' "$file" "$data/qmtapes.db" >"$data/Locks.ini"
  XDG_DATA_HOME=$work/xdg$i XDG_RUNTIME_DIR=$work/run$i KEYVANE_PORTS=$work/kx$i \
    "$bin/keyvane" 2>"$work/keyvane$i.log" &
  st_pids+=($!)
done
for ((i = 1; i <= count; i++)); do
  st_wait_for "$work/keyvane$i.log" "CheckingCard: Тайм аут" 30
done
sleep "$seconds"

# Gaps between polls, per station: HH:MM:SS:mmm at the start of each line.
for ((i = 1; i <= count; i++)); do
  log=$work/keyvane$i.log
  grep -a "CheckingCard: Тайм аут" "$log" |
    awk '{ split($1, t, ":"); ms = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4];
           if (NR > 1) print ms - last; last = ms }' | sort -n >"$work/gaps$i"
  n=$(wc -l <"$work/gaps$i")
  [ "$n" -gt 0 ] || { echo "station $i: no polls traced"; continue; }
  pick() { sed -n "$(($1 > n ? n : $1))p" "$work/gaps$i"; }
  echo "station $i: gaps $n, median $(pick $((n / 2 + 1))) ms, 99th $(pick $((n * 99 / 100 + 1))) ms," \
    "worst $(tail -n 1 "$work/gaps$i") ms, over 600 ms $(awk '$1 > 600' "$work/gaps$i" | wc -l);" \
    "changed lockers traced $(grep -ac 'изменён: шкафчик' "$log" || true)"
done
