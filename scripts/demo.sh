#!/usr/bin/env bash
# The station's main job on this machine: Keyvane with a simulated KX-2207 adapter on a
# pseudo-terminal and a demo locker database, all inside build/demo (the user's real data
# folder is never touched).
# With a display: the window opens and this terminal lets you lay cards on the adapter.
# Without one: a short scenario runs under Xvfb, with a screenshot of every step.
# KEYVANE_JOBS limits the build's parallel jobs (default: every core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

say() { printf '\033[1m== %s\033[0m\n' "$*"; }

bash scripts/deps.sh demo
say "Сборка (build/desk)..."
cmake --preset desk >/dev/null
cmake --build --preset desk -j "${KEYVANE_JOBS:-$(nproc)}" --target keyvane kx2207-sim mklockerdb
bin=$root/build/desk/bin

demo=$root/build/demo
# Each run starts from a fresh data folder; the pictures of every run stay, each run's in a
# folder of its own (build/demo/screens/DATE-TIME).
screens=$demo/screens/$(date +%Y%m%d-%H%M%S)
find "$demo" -mindepth 1 -maxdepth 1 ! -name screens -exec rm -rf {} + 2>/dev/null || true
mkdir -p "$demo/xdg" "$demo/run"
chmod 700 "$demo/run"
export XDG_DATA_HOME=$demo/xdg XDG_RUNTIME_DIR=$demo/run
db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
mkdir -p "$(dirname "$db")"
say "Демо-база шкафчиков: $db"
"$bin/mklockerdb" --demo "$db" >/dev/null

work=$demo
source "$root/scripts/lib/station.sh"
trap st_cleanup EXIT
link=$demo/kx2207
st_start_sim "$bin" "$link"
sim() { st_sim "$@"; }
say "Симулятор адаптера KX-2207: $link"

master_key=$(sqlite3 "$db" "SELECT * FROM Crypt;" | tail -n 1 | cut -d'|' -f5 | tr -cd '0-9A-Fa-f' | cut -c1-16)

start_station() {
  KEYVANE_PORTS=$link "$bin/keyvane" 2>"$demo/keyvane.log" &
  station=$!
  st_pids+=("$station")
}

# The operator's "search again": "Повторить" when the search dialog is open, else Alt+C in the
# station's window (after "Работать без адаптера", or a link the station stopped).
search_again() {
  if xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1; then
    st_press "Поиск адаптера" Return
  else
    st_press "Keyvane - " alt+c
  fi
}

if [ -n "${DISPLAY:-}" ] && [ -z "${KEYVANE_DEMO_SCENARIO:-}" ]; then
  start_station
  say "Keyvane запущен. Положите карту на адаптер:"
  cat <<'HELP'
  client N [занято] [батарея] [лимит]   карта клиента шкафчика N (например: client 17 1 0 3)
  low N                                 карта клиента шкафчика N с низким зарядом батареи
  master | blank | emmarine             мастер-карта, чистая карта, карта Em-Marine
  off                                   снять карту с адаптера
  unplug | plug                         отключить / подключить адаптер
  search                                искать адаптер снова («Повторить» в окне поиска, иначе Alt+C)
  rows                                  показать шкафчики в базе
  quit                                  выход
  (в окне станции: F2 — журнал и отчёты, Ctrl+F — найти шкафчик)
HELP
  while kill -0 "$station" 2>/dev/null && read -r -p "адаптер> " cmd a b c d; do
    case "$cmd" in
      client) sim client "${a:-17}" "${b:-1}" "${c:-0}" "${d:-3}" ;;
      low) sim client "${a:-17}" 0 2 3 ;;
      master) sim master "$master_key" ;;
      blank) sim blank 0102030405060708 ;;
      emmarine) sim emmarine 12345 123 0 ;;
      off) sim none ;;
      unplug | plug) sim "$cmd" ;;
      search) search_again ;;
      rows) "$bin/mklockerdb" --list "$db" ;;
      quit | exit) break ;;
      "") ;;
      *) echo "неизвестная команда: $cmd" ;;
    esac
  done
  exit 0
fi

# Without a display: a scenario under Xvfb.
st_start_xvfb
mkdir -p "$screens"
shot() { import -window root "$screens/$1.png"; echo "   снимок: $screens/$1.png"; }

say "Шкафчики до:"
"$bin/mklockerdb" --list "$db" | tee "$demo/lockers-before.txt"

start_station
st_wait_for "$demo/keyvane.log" "CheckingCard: Тайм аут" 20
sleep 1.5
say "1. Адаптер найден, карты нет"; shot 01-no-card
sim client 21 1 0 3 >/dev/null; sleep 1.5
say "2. Карта клиента шкафчика 21 (занято 1)"; shot 02-client-card
sim none >/dev/null; sleep 1.5
say "3. Карта снята"; shot 03-card-off
sim client 26 0 2 3 >/dev/null; sleep 1.5
say "4. Карта клиента шкафчика 26 с низким зарядом"; shot 04-low-battery
sim none >/dev/null; sleep 1
# The operator opens the reports (F2): the occupied lockers, then the desk's journal.
st_press "Keyvane - " F2
sleep 1.5
say "5. Журнал и отчёты: занятые шкафчики"; shot 05-reports
st_press "Журнал и отчёты" ctrl+3
sleep 1
say "6. Журнал станции"; shot 06-journal
st_press "Журнал и отчёты" Escape
sleep 0.5
sim unplug >/dev/null; sleep 2.5
say "7. Адаптер отключён: новый поиск"; shot 07-unplugged
sim plug >/dev/null; sleep 0.5
# The operator searches again: "Повторить", the default button of the search dialog.
search_again
sleep 3
say "8. Адаптер подключён снова"; shot 08-working-again

say "Шкафчики после:"
"$bin/mklockerdb" --list "$db" | tee "$demo/lockers-after.txt"
say "Изменились:"
printf '       %s\n' "$(head -n 1 "$demo/lockers-after.txt")"
diff --old-line-format='было:  %L' --new-line-format='стало: %L' --unchanged-line-format='' \
  "$demo/lockers-before.txt" "$demo/lockers-after.txt" || true
say "Снимки: $screens"
