#!/usr/bin/env bash
# End-to-end cases: the real keyvane binary with the simulated adapter and a locker database
# made by mklockerdb. Usage: e2e.sh BIN_DIR SOURCE_DIR CASE
# Cases without a modal box run on the offscreen platform; the ones that must answer a box
# or press a button run on a private Xvfb display, where xdotool plays the operator.
set -euo pipefail
bin=$1
src=$2
case_name=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-e2e.XXXXXX")
source "$src/scripts/lib/station.sh"
finish() {
  local rc=$?
  st_cleanup
  if [ $rc -ne 0 ]; then
    echo "--- keyvane log"; cat "$work"/keyvane*.log 2>/dev/null | tail -n 60 || true
    echo "--- simulator log"; tail -n 30 "$work/sim.log" 2>/dev/null || true
  fi
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
  exit $rc
}
trap finish EXIT

export XDG_DATA_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
link=$work/kx2207

make_db() {
  mkdir -p "$(dirname "$db")"
  "$bin/mklockerdb" --demo "$db" >/dev/null
}
row() { sqlite3 "$db" "SELECT Status, Flags FROM Boxes WHERE N = $1;"; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# start_station LOG: keyvane on the adapter's link; its pid in $station.
start_station() {
  KEYVANE_PORTS=$link "$bin/keyvane" 2>"$work/$1" &
  station=$!
  st_pids+=("$station")
}
# wait_exit PID SECONDS [STEP]: the exit code of PID, or fails when it is still running; it
# looks every STEP seconds (0.1 unless given).
wait_exit() {
  local step=${3:-0.1} end=$((SECONDS + $2))
  while ((SECONDS <= end)); do
    kill -0 "$1" 2>/dev/null || { wait "$1"; return $?; }
    sleep "$step"
  done
  fail "process $1 still running after $2 s"
}
working() { st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 20; sleep 1; }
# hold MODE MS [SQL]: another program holds the locker file (and commits SQL at the end);
# returns once the lock is held.
hold() {
  "$bin/kv-lock-holder" "$db" "$1" "$2" ${3:+"$3"} >"$work/holder.out" 2>&1 &
  st_pids+=($!)
  holder=$!
  st_wait_for "$work/holder.out" "^held" 10
}
# visible TITLE: whether a window whose title matches TITLE is on show.
visible() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
# journal_count WHERE: rows of the desk journal that match.
journal_count() {
  sqlite3 "$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db" \
    "SELECT COUNT(*) FROM DeskEvents WHERE $1;" 2>/dev/null || echo 0
}

# A window manager on the private display, as at a desk: it frames, places and stacks.
start_wm() {
  openbox --sm-disable >"$work/wm.log" 2>&1 &
  st_pids+=($!)
  for ((i = 0; i < 100; i++)); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    sleep 0.1
  done
  fail "the window manager did not start"
}
# window TITLE: the id of the visible window with that title (waits up to 10 s).
window() {
  local i wid
  for ((i = 0; i < 100; i++)); do
    wid=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) && [ -n "$wid" ] && {
      echo "$wid"
      return 0
    }
    sleep 0.1
  done
  fail "no window '$1'"
}
# centre WID: "x y" of the window's centre on the screen.
centre() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$((X + WIDTH / 2)) $((Y + HEIGHT / 2))"
}
# stacked WID: the window's place in the window manager's stacking order (higher is above).
stacked() {
  local frame list i
  list=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  i=0
  for frame in $list; do
    [ $((frame)) = $(($1)) ] && { echo $i; return; }
    i=$((i + 1))
  done
  echo -1
}
# no_min_max WID WHAT: the window asks the window manager for no minimise and no maximise
# (Motif hints: no such function or button) and cannot be maximised.
no_min_max() {
  local hints functions decorations actions
  hints=$(xprop -id "$1" _MOTIF_WM_HINTS | sed 's/.*= //; s/,//g')
  read -r _ functions decorations _ <<<"$hints"
  [ -n "$decorations" ] || fail "$2 has no Motif hints"
  [ $((functions & 0x18)) = 0 ] && [ $((decorations & 0x60)) = 0 ] ||
    fail "$2 asks for minimise or maximise: $hints"
  actions=$(xprop -id "$1" _NET_WM_ALLOWED_ACTIONS)
  [[ "$actions" != *MAXIMIZE* ]] || fail "$2 can be maximised: $actions"
}

case "$case_name" in
client_card)
  export QT_QPA_PLATFORM=offscreen
  make_db
  st_start_sim "$bin" "$link"
  before=$(row 17)
  [ -n "$before" ] || fail "the demo database has no locker 17"
  start_station keyvane.log
  working
  # A card that changes the row whatever it held: low battery 2, occupied or free opposite.
  occupied=1
  [ "${before%%|*}" = 2 ] && occupied=0
  st_sim client 17 "$occupied" 2 3 >/dev/null
  want_status=$((occupied ? 2 : 1))
  for ((i = 0; i < 50; i++)); do
    IFS='|' read -r status flags <<<"$(row 17)"
    [ "$status" = "$want_status" ] && [ $((flags & 15)) = 2 ] && break
    sleep 0.1
  done
  [ "$status" = "$want_status" ] || fail "locker 17: Status $status, expected $want_status"
  [ $((flags & 15)) = 2 ] || fail "locker 17: Flags $flags, expected battery 2 in the low bits"
  [ $((flags & ~15)) = $(($(echo "$before" | cut -d'|' -f2) & ~15)) ] || fail "high Flags bits changed"
  # The desk journal has the card and its saved write, in a folder of the station's own.
  journal=$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db
  for ((i = 0; i < 50; i++)); do
    saved=$(sqlite3 "$journal" "SELECT COUNT(*) FROM DeskEvents WHERE Kind = 3 AND Locker = 17 AND Outcome = 1;" 2>/dev/null || true)
    [ "${saved:-0}" -ge 1 ] && break
    sleep 0.1
  done
  [ "${saved:-0}" -ge 1 ] || fail "the journal has no saved write of locker 17"
  laid=$(sqlite3 "$journal" "SELECT Card, Occupied, Battery FROM DeskEvents WHERE Kind = 1 AND Locker = 17;")
  [[ "$laid" == "Карта клиента с паролем "*"|$occupied|2" ]] || fail "journal row of the card: $laid"
  ;;
master_card)
  export QT_QPA_PLATFORM=offscreen
  make_db
  st_start_sim "$bin" "$link"
  key=$(sqlite3 "$db" "SELECT * FROM Crypt;" | tail -n 1 | cut -d'|' -f5 | tr -cd '0-9A-Fa-f' | cut -c1-16)
  [ ${#key} = 16 ] || fail "no key 3 in Crypt"
  before=$(sqlite3 "$db" "SELECT N, Status, Flags FROM Boxes ORDER BY N;")
  start_station keyvane.log
  working
  st_sim clear >/dev/null
  st_sim master "$key" >/dev/null
  sleep 2
  st_sim received >"$work/received.txt"
  grep -q "frame 02 0E 0A" "$work/sim.out" || fail "the master card was not answered with 02 0E 0A"
  after=$(sqlite3 "$db" "SELECT N, Status, Flags FROM Boxes ORDER BY N;")
  [ "$before" = "$after" ] || fail "a master card changed the locker database"
  ;;
unplug)
  st_start_xvfb
  make_db
  st_start_sim "$bin" "$link"
  start_station keyvane.log
  working
  st_sim unplug >/dev/null
  st_wait_for "$work/keyvane.log" "ReadDataFromPort FINISHED" 10
  st_wait_for "$work/keyvane.log" "CHeckingCard FINISHED" 10
  # The journal's row of the lost link names its cause, not the threads' ends.
  journal=$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db
  for ((i = 0; i < 50; i++)); do
    lost=$(sqlite3 "$journal" "SELECT Detail FROM DeskEvents WHERE Kind = 5;" 2>/dev/null || true)
    [ -n "$lost" ] && break
    sleep 0.1
  done
  [ -n "$lost" ] || fail "the journal has no row of the lost link"
  [[ "$lost" != *FINISHED* ]] || fail "the lost link's row names no cause: $lost"
  # Said in the system's own words: the errno's name and text, no other system's call.
  [[ "$lost" == *"EIO ("* ]] || fail "the lost link's row: $lost"
  grep -qF -- "$lost" "$work/keyvane.log" || fail "the lost link's row is not the traced cause: $lost"
  # Put back: the search sees the port return and the link starts again, with no click.
  st_sim plug >/dev/null
  for ((i = 0; i < 200; i++)); do
    [ "$(grep -c "CheckingCard: Запуск" "$work/keyvane.log")" -ge 2 ] && break
    sleep 0.1
  done
  [ "$(grep -c "CheckingCard: Запуск" "$work/keyvane.log")" -ge 2 ] || fail "the link did not start again"
  st_sim clear >/dev/null
  sleep 1.5
  st_sim received >/dev/null
  grep -q "frame 61 0B 64 03" "$work/sim.out" || fail "no card read after the new search"
  ;;
second_copy)
  # A second start says that the station runs, then the running copy's window, minimised
  # meanwhile, comes back to the front.
  st_start_xvfb
  start_wm
  make_db
  st_start_sim "$bin" "$link"
  start_station keyvane.log
  working
  first=$station
  main=$(window "^Keyvane - ")
  xdotool windowminimize --sync "$main" 2>/dev/null || xdotool windowminimize "$main"
  for ((i = 0; i < 50; i++)); do xprop -id "$main" WM_STATE | grep -q Iconic && break; sleep 0.1; done
  xprop -id "$main" WM_STATE | grep -q Iconic || fail "the window could not be minimised"
  start_station keyvane2.log
  second=$station
  st_press "^Keyvane$" Return
  set +e
  wait_exit "$second" 10
  rc=$?
  set -e
  [ $rc = 0 ] || fail "the refused copy ended with $rc"
  kill -0 "$first" || fail "the running copy was disturbed"
  st_wait_for "$work/keyvane.log" "окно станции выводится на передний план" 5 ||
    fail "the running copy was not called"
  for ((i = 0; i < 50; i++)); do
    ! xprop -id "$main" WM_STATE | grep -q Iconic && [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] && break
    sleep 0.1
  done
  xprop -id "$main" WM_STATE | grep -q Iconic && fail "the running window stayed minimised"
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$main" ] ||
    fail "the running window is not the active one: $(xdotool getactivewindow 2>/dev/null) for $main"
  ;;
two_stations)
  # Two desks on one locker file, each with its own adapter, data folder and instance lock:
  # each one's map follows the other's writes (its trace names the locker the file changed;
  # every line is written, not counted as a repeat of the one before).
  export QT_QPA_PLATFORM=offscreen KEYVANE_TRACE_ALL=1
  make_db
  st_start_sim "$bin" "$link"
  mkfifo "$work/sim2.in"
  "$bin/kx2207-sim" --link "$work/kx2207b" --log "$work/sim2.log" <"$work/sim2.in" >"$work/sim2.out" &
  st_pids+=($!)
  exec 5>"$work/sim2.in"
  st_wait_for "$work/sim2.out" '^ready' 10
  start_station keyvane.log
  working
  other=$work/xdg-b/Quellmark/Tessary
  mkdir -p "$other" "$work/run-b" && chmod 700 "$work/run-b"
  printf '[Common]\nBoxes=%s\nTapes=%s\n' "$db" "$other/qmtapes.db" >"$other/Locks.ini"
  XDG_DATA_HOME=$work/xdg-b XDG_RUNTIME_DIR=$work/run-b KEYVANE_PORTS=$work/kx2207b \
    "$bin/keyvane" 2>"$work/keyvane-b.log" &
  st_pids+=($!)
  st_wait_for "$work/keyvane-b.log" "CheckingCard: Тайм аут" 20
  # Desk A checks locker 17 (occupied, battery 2): desk B's map shows it.
  st_sim client 17 1 2 3 >/dev/null
  st_wait_for "$work/keyvane-b.log" "изменён: шкафчик 17, Status = 2, Flags = [0-9]*" 15 ||
    fail "desk B did not follow desk A's write"
  grep -q "изменён: шкафчик 17" "$work/keyvane.log" && fail "desk A traced its own write as a change"
  # Desk B checks locker 21 (free): desk A's map shows it.
  echo "client 21 0 0 3" >&5
  st_wait_for "$work/keyvane.log" "изменён: шкафчик 21, Status = 1" 15 ||
    fail "desk A did not follow desk B's write"
  # The management program frees locker 17 and clears its battery: both desks follow.
  sqlite3 "$db" "UPDATE Boxes SET Status = 1, Flags = 0 WHERE N = 17;"
  st_wait_for "$work/keyvane.log" "изменён: шкафчик 17, Status = 1, Flags = 0" 15 || fail "desk A"
  st_wait_for "$work/keyvane-b.log" "изменён: шкафчик 17, Status = 1, Flags = 0" 15 || fail "desk B"
  exec 5>&-
  ;;
db_not_found)
  st_start_xvfb
  start_station keyvane.log
  st_press "База данных не найдена" Escape
  set +e
  wait_exit "$station" 10
  rc=$?
  set -e
  [ $rc = 1 ] || fail "a start without the database ended with $rc"
  [ -f "$XDG_DATA_HOME/Quellmark/Tessary/Locks.ini" ] || fail "Locks.ini was not created"
  ;;
desk_windows)
  # The station at a desk with a window manager: a first start without the adapter, going on
  # without it, the search again with Alt+C, the traffic monitor above the program's windows.
  st_start_xvfb
  start_wm
  make_db
  sqlite3 "$db" "UPDATE Sheets SET name = 'Первый & второй' WHERE id = (SELECT MIN(id) FROM Sheets);"
  start_station keyvane.log
  main=$(window "^Keyvane - ")
  search=$(window "Поиск адаптера")
  st_wait_for "$work/keyvane.log" "Поиск адаптера|не ответил|CheckingCard" 10 || true
  sleep 1
  read -r mx my <<<"$(centre "$main")"
  read -r sx sy <<<"$(centre "$search")"
  # Centred as Qt centres a dialog, frame over frame: the client areas may differ vertically by
  # less than a title bar.
  [ $((mx - sx)) -le 2 ] && [ $((sx - mx)) -le 2 ] && [ $((my - sy)) -le 24 ] && [ $((sy - my)) -le 24 ] ||
    fail "the first search dialog stands at $sx,$sy over a window centred at $mx,$my"
  no_min_max "$search" "the search dialog"
  # A window manager that minimises it all the same cannot hide the modal dialog.
  xdotool windowminimize --sync "$search" 2>/dev/null || xdotool windowminimize "$search"
  sleep 1
  window "Поиск адаптера" >/dev/null
  [ "$(xprop -id "$search" WM_STATE | grep -c Iconic)" = 0 ] || fail "the search dialog stayed minimised"
  # "Работать без адаптера": the button at the dialog's left bottom.
  # "Работать без адаптера", the third button in the tab order, from the keyboard.
  xdotool windowfocus --sync "$search" key Tab Tab Tab space
  for ((i = 0; i < 50; i++)); do
    xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 || break
    sleep 0.1
  done
  xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 && fail "the search dialog stayed"
  kill -0 "$station" || fail "the station ended"
  import -window root "$work/without-adapter.png"
  # The reports work without the adapter.
  st_press "^Keyvane - " F2
  window "Журнал и отчёты" >/dev/null
  st_press "Журнал и отчёты" Escape
  sleep 0.5
  # Alt+C searches again, in a dialog at the same place as the first one.
  st_press "^Keyvane - " alt+c
  again=$(window "Поиск адаптера")
  sleep 1
  read -r ax ay <<<"$(centre "$again")"
  [ "$ax $ay" = "$sx $sy" ] || fail "the first search dialog stood at $sx,$sy, a later one at $ax,$ay"
  # The adapter is there now: the search sees its port appear and finds it with no click.
  st_start_sim "$bin" "$link"
  working
  for ((i = 0; i < 50; i++)); do
    xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 || break
    sleep 0.1
  done
  xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 &&
    fail "the search dialog stayed after the adapter was found"
  # The monitor: shown by Alt+M, above the main window and the check-card dialog.
  st_press "^Keyvane - " alt+m
  monitor=$(window "Монитор отладки")
  no_min_max "$monitor" "the monitor"
  st_sim client 17 1 0 3 >/dev/null
  check=$(window "Проверка карты")
  no_min_max "$check" "the check-card dialog"
  sleep 0.5
  [ "$(stacked "$monitor")" -gt "$(stacked "$check")" ] || fail "the monitor sank under the check-card dialog"
  [ "$(stacked "$monitor")" -gt "$(stacked "$main")" ] || fail "the monitor sank under the main window"
  st_press "Проверка карты" Escape
  st_sim none >/dev/null
  sleep 0.5
  # A click on the map activates the main window: the monitor stays above it.
  eval "$(xdotool getwindowgeometry --shell "$main")"
  xdotool mousemove --sync $((X + 300)) $((Y + HEIGHT - 60)) click 1
  sleep 0.5
  [ "$(stacked "$monitor")" -gt "$(stacked "$main")" ] ||
    fail "the monitor sank under the main window after a click: $(xprop -root _NET_CLIENT_LIST_STACKING) main $main monitor $monitor"
  import -window root "$work/monitor.png"
  # Alt+M hides the monitor the user sees; the next shows it again.
  st_press "^Keyvane - " alt+m
  sleep 0.5
  xdotool search --onlyvisible --name "Монитор отладки" >/dev/null 2>&1 && fail "Alt+M did not hide the monitor"
  st_press "^Keyvane - " alt+m
  window "Монитор отладки" >/dev/null
  [ -z "${KEYVANE_E2E_SHOTS:-}" ] || cp "$work"/*.png "$KEYVANE_E2E_SHOTS/"
  ;;
left_column)
  # The left column with logos of 100, 240 and 1400 pixels, at a desk without the adapter; a
  # picture of each in $KEYVANE_E2E_SHOTS when that is set.
  st_start_xvfb
  start_wm
  for logo in 100 240 1400; do
    make_db
    convert -size "${logo}x$((logo / 2))" gradient:navy-gold "$work/logo.png"
    sqlite3 "$db" "DELETE FROM Logo; INSERT INTO Logo VALUES (readfile('$work/logo.png'));"
    start_station "keyvane-$logo.log"
    search=$(window "Поиск адаптера")
    st_wait_for "$work/keyvane-$logo.log" "Поиск адаптера" 10
    sleep 0.5
    xdotool windowfocus --sync "$search" key Tab Tab Tab space
    sleep 1
    xdotool search --onlyvisible --name "Поиск адаптера" >/dev/null 2>&1 && fail "logo $logo: the search dialog stayed"
    kill -0 "$station" || fail "logo $logo: the station ended"
    import -window root "$work/left-column-$logo.png"
    [ -z "${KEYVANE_E2E_SHOTS:-}" ] || cp "$work/left-column-$logo.png" "$KEYVANE_E2E_SHOTS/"
    kill "$station"
    wait "$station" 2>/dev/null || true
    rm -rf "$XDG_DATA_HOME"
  done
  ;;
command_line)
  # Without any display: the version and the help answer, nothing else is started or made.
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  out=$("$bin/keyvane" --version) || fail "--version ended with $?"
  [ "$out" = "Keyvane 1.0.3.1" ] || fail "--version printed '$out'"
  help=$("$bin/keyvane" --help) || fail "--help ended with $?"
  for word in --help --version KEYVANE_PORTS KEYVANE_TRACE_ALL; do
    grep -q -- "$word" <<<"$help" || fail "--help does not mention $word"
  done
  # The help wins over the version, and neither is called unknown.
  both=$("$bin/keyvane" --version --help 2>&1) || fail "--version --help ended with $?"
  [ "$both" = "$help" ] || fail "--version --help printed: $both"
  [ ! -e "$XDG_DATA_HOME" ] || fail "the data folder was made"
  # A session manager's restore and a launcher's empty word: the station starts, names the
  # words it passed over, and takes none of them as the toolkit's options.
  export QT_QPA_PLATFORM=offscreen
  make_db
  # passed_over LOG WORD...: the station started with WORDs names each one and ends on SIGTERM.
  passed_over() {
    local log=$work/$1 word rc
    shift
    KEYVANE_PORTS=$link "$bin/keyvane" "$@" 2>"$log" &
    station=$!
    st_pids+=("$station")
    st_wait_for "$log" "Поиск адаптера" 20 || fail "'$*': the station did not start"
    for word in "$@"; do
      grep -qF "Параметр командной строки пропущен: «$word»" "$log" || fail "'$*': '$word' is not named"
    done
    kill -TERM "$station"
    set +e
    wait_exit "$station" 10
    rc=$?
    set -e
    [ $rc = 0 ] || fail "'$*': exit status $rc after SIGTERM"
  }
  passed_over keyvane-session.log -session 10d7e3a9c1
  passed_over keyvane-empty.log ""
  passed_over keyvane-platform.log -platform xcb
  unset QT_QPA_PLATFORM
  # The desk tools answer --help and --version on standard output with status 0, and refuse
  # anything else on standard error with status 2.
  for tool in kx2207-sim mklockerdb; do
    out=$("$bin/$tool" --help 2>/dev/null) || fail "$tool --help ended with $?"
    grep -q -- "--version" <<<"$out" || fail "$tool --help printed: $out"
    out=$("$bin/$tool" --version 2>/dev/null) || fail "$tool --version ended with $?"
    [ "$out" = "$tool 1.0.3.1" ] || fail "$tool --version printed '$out'"
    set +e
    out=$("$bin/$tool" --bogus 2>/dev/null)
    rc=$?
    set -e
    [ $rc = 2 ] && [ -z "$out" ] || fail "$tool --bogus ended with $rc, printed '$out'"
  done
  ;;
start_locked)
  # The management program holds the file exclusively for 8 s as the station starts: the
  # station says what it waits for, then loads; no box with the library's English words.
  st_start_xvfb
  start_wm
  make_db
  st_start_sim "$bin" "$link"
  hold exclusive 8000
  start_station keyvane.log
  wait_box=$(window "Ожидание базы данных")
  visible "^Keyvane$" || fail "the window was not shown before the wait ended"
  # The window manager places both windows in its own time: the box is looked at until it
  # stands over the window's centre, for up to 5 s.
  main_window=$(window "^Keyvane$")
  for ((i = 0; i < 50; i++)); do
    read -r mx my <<<"$(centre "$main_window")"
    read -r bx by <<<"$(centre "$wait_box")"
    [ $((mx - bx)) -le 2 ] && [ $((bx - mx)) -le 2 ] && [ $((my - by)) -le 24 ] && [ $((by - my)) -le 24 ] &&
      break
    sleep 0.1
  done
  echo "wait box centred at $bx,$by over a window centred at $mx,$my"
  [ $((mx - bx)) -le 2 ] && [ $((bx - mx)) -le 2 ] && [ $((my - by)) -le 24 ] && [ $((by - my)) -le 24 ] ||
    fail "the wait box stands at $bx,$by over a window centred at $mx,$my"
  # "Ждать дальше" puts the box away; the load still follows the release.
  st_press "Ожидание базы данных" Return
  for ((i = 0; i < 50; i++)); do visible "Ожидание базы данных" || break; sleep 0.1; done
  visible "Ожидание базы данных" && fail "Ждать дальше left the box on show"
  grep -q "занят другой программой (database is locked), загрузка ждёт" "$work/keyvane.log" ||
    fail "the wait is not traced"
  st_wait_for "$work/holder.out" "^released" 15
  st_wait_for "$work/keyvane.log" "освободился через" 5
  working
  visible "Ожидание базы данных" && fail "the wait box stayed"
  visible "^Keyvane - " || fail "the loaded window's title is not shown"
  visible "^Keyvane$" && fail "a box captioned Keyvane is on show"
  grep -q "Не удалось загрузить" "$work/keyvane.log" && fail "the load failed"
  # Right after start the file is held again: the first card is a client card all the same,
  # since the keys were read with the map.
  hold exclusive 4000
  st_sim client 17 1 0 3 >/dev/null
  for ((i = 0; i < 30; i++)); do
    [ "$(journal_count "Kind = 1 AND CardType = 4 AND Locker = 17")" -ge 1 ] && break
    sleep 0.1
  done
  [ "$(journal_count "Kind = 1 AND CardType = 4 AND Locker = 17")" -ge 1 ] ||
    fail "the card under the hold was not a client card"
  grep -q "таблица ключей" "$work/keyvane.log" && fail "the key table was not in force"
  ;;
session_end)
  # A signal while a write waits behind another program's lock: the close box's path, with
  # the grace; the locker is named in the trace and the journal as kept for the next start,
  # exit status 0, and the next start writes it.
  export QT_QPA_PLATFORM=offscreen
  make_db
  st_start_sim "$bin" "$link"
  kept="Шкафчик 17: не записано, пока база была недоступна: будет записано при следующем запуске"
  for sig in TERM HUP INT; do
    : >"$work/keyvane.log"
    st_sim none >/dev/null
    sqlite3 "$db" "UPDATE Boxes SET Status = 1, Flags = 0 WHERE N = 17;"
    start_station keyvane.log
    working
    hold exclusive 15000
    st_sim client 17 1 2 3 >/dev/null
    st_wait_for "$work/keyvane.log" "Шкафчик 17: запись ожидает" 10
    sent=$(date +%s%N)
    kill -"$sig" "$station"
    set +e
    wait_exit "$station" 10
    rc=$?
    set -e
    took=$((($(date +%s%N) - sent) / 1000000))
    [ $rc = 0 ] || fail "SIG$sig: exit status $rc"
    [ "$took" -ge 1900 ] || fail "SIG$sig: ended after $took ms, before the grace"
    grep -q "по запросу системы (SIG$sig)" "$work/keyvane.log" || fail "SIG$sig: not traced"
    grep -qF "Состояние шкафчиков 17 не записано в базу данных: она недоступна. Оно будет записано при следующем запуске." "$work/keyvane.log" ||
      fail "SIG$sig: the kept locker is not named in the trace"
    grep -qF "$kept" "$work/keyvane.log" || fail "SIG$sig: the write's end is not traced"
    last=$(sqlite3 "$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db" \
      "SELECT Outcome FROM DeskEvents WHERE Kind = 3 AND Locker = 17 AND Detail LIKE '%будет записано при следующем запуске%' ORDER BY Id DESC LIMIT 1;")
    [ "$last" = 2 ] || fail "SIG$sig: the journal's last word for locker 17 is outcome '$last'"
    end=$(sqlite3 "$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db" \
      "SELECT Kind, Detail FROM DeskEvents ORDER BY Id DESC LIMIT 1;")
    [ "$end" = "10|по сигналу SIG$sig" ] || fail "SIG$sig: the journal's last row is '$end'"
    kill "$holder" 2>/dev/null || true
    wait "$holder" 2>/dev/null || true
    [ "$(row 17)" = "1|0" ] || fail "SIG$sig: locker 17 holds $(row 17) before the next start"
    st_sim none >/dev/null
    start_station keyvane-$sig.log
    st_wait_for "$work/keyvane-$sig.log" "CheckingCard: Тайм аут" 20
    [ "$(row 17)" = "2|2" ] || fail "SIG$sig: the next start left locker 17 at $(row 17)"
    grep -q "записано состояние шкафчиков 17" "$work/keyvane-$sig.log" ||
      fail "SIG$sig: the next start does not name locker 17"
    kill -TERM "$station"
    wait_exit "$station" 10
  done
  # A write saved after merging two cards (a low battery, then a normal one) is not applied
  # again at the next start over the office's reset.
  : >"$work/keyvane.log"
  st_sim none >/dev/null
  sqlite3 "$db" "UPDATE Boxes SET Status = 0, Flags = 48 WHERE N = 17;"
  start_station keyvane.log
  working
  offs=$(journal_count "Kind = 2")
  ons=$(journal_count "Kind = 1 AND CardType = 4 AND Locker = 17")
  hold exclusive 4000
  st_sim client 17 1 2 3 >/dev/null
  st_wait_for "$work/keyvane.log" "Шкафчик 17: запись ожидает" 10
  st_sim none >/dev/null
  for ((i = 0; i < 50; i++)); do
    [ "$(journal_count "Kind = 2")" -gt "$offs" ] && break
    sleep 0.1
  done
  st_sim client 17 1 0 3 >/dev/null
  for ((i = 0; i < 50; i++)); do
    [ "$(journal_count "Kind = 1 AND CardType = 4 AND Locker = 17")" -ge $((ons + 2)) ] && break
    sleep 0.1
  done
  st_wait_for "$work/holder.out" "^released" 15
  st_wait_for "$work/keyvane.log" "Шкафчик 17: записан" 10
  [ "$(row 17)" = "2|50" ] || fail "the merged write left locker 17 at $(row 17)"
  kill -TERM "$station"
  wait_exit "$station" 10
  sqlite3 "$db" "UPDATE Boxes SET Status = 0, Flags = 48 WHERE N = 17;"
  st_sim none >/dev/null
  start_station keyvane2.log
  st_wait_for "$work/keyvane2.log" "CheckingCard: Тайм аут" 20
  [ "$(row 17)" = "0|48" ] || fail "the next start wrote $(row 17) over the office's reset"
  kill -TERM "$station"
  wait_exit "$station" 10
  ;;
write_order)
  # The office changes locker 17 inside a transaction while a card of it waits: the card was
  # read before the commit and gives way, in both directions, saying so with what the file
  # holds in the trace and the journal.
  export QT_QPA_PLATFORM=offscreen
  make_db
  st_start_sim "$bin" "$link"
  start_station keyvane.log
  working
  n=0
  for pair in "2 1 1" "1 2 0"; do
    read -r before office card <<<"$pair"
    sqlite3 "$db" "UPDATE Boxes SET Status = $before, Flags = 0 WHERE N = 17;"
    n=$((n + 1))
    hold immediate 3000 "UPDATE Boxes SET Status = $office WHERE N = 17;"
    st_sim client 17 "$card" 0 3 code=$(printf %016d "$n") >/dev/null
    st_wait_for "$work/keyvane.log" "Шкафчик 17: запись ожидает" 10
    st_wait_for "$work/holder.out" "^released" 15
    [ "$office" = 1 ] && now="свободен" || now="занят"
    said="Шкафчик 17: состояние с карты не записано: после проверки карты шкафчик изменён другой программой; в базе сейчас: $now, норма (Status = $office, Flags = 0)"
    for ((i = 0; i < 100; i++)); do grep -qF "$said" "$work/keyvane.log" && break; sleep 0.1; done
    grep -qF "$said" "$work/keyvane.log" || fail "the trace does not say: $said"
    [ "$(row 17)" = "$office|0" ] || fail "the card's write undid the office's change: $(row 17)"
    for ((i = 0; i < 30; i++)); do
      last=$(sqlite3 "$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db" \
        "SELECT Outcome FROM DeskEvents WHERE Kind = 3 AND Locker = 17 AND Detail LIKE '%изменён другой программой%' ORDER BY Id DESC LIMIT 1;")
      [ "$last" = 4 ] && break
      sleep 0.1
    done
    [ "$last" = 4 ] || fail "the journal does not say the write gave way: '$last'"
    st_sim none >/dev/null
  done
  ;;
mid_shift)
  # Esc on the search dialog: at the first search of a run it ends the program; once the
  # adapter was found it keeps the station without the adapter. The journal has each run's
  # start and its end with the cause.
  st_start_xvfb
  make_db
  journal=$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db
  start_station keyvane.log
  st_press "Поиск адаптера" Escape
  set +e
  wait_exit "$station" 10
  rc=$?
  set -e
  [ $rc = 0 ] || fail "Esc at the first search: exit status $rc"
  first=$(sqlite3 "$journal" "SELECT Kind, Detail FROM DeskEvents ORDER BY Id LIMIT 1;")
  [[ "$first" == "9|версия "* ]] || fail "the run's first row is '$first'"
  end=$(sqlite3 "$journal" "SELECT Kind, Detail FROM DeskEvents ORDER BY Id DESC LIMIT 1;")
  [ "$end" = "10|закрыта оператором" ] || fail "the run's last row is '$end'"
  st_start_sim "$bin" "$link"
  : >"$work/keyvane.log"
  start_station keyvane.log
  working
  st_sim unplug >/dev/null
  st_wait_for "$work/keyvane.log" "CHeckingCard FINISHED" 10
  st_press "Поиск адаптера" Escape
  for ((i = 0; i < 50; i++)); do
    visible "Поиск адаптера" || break
    sleep 0.1
  done
  visible "Поиск адаптера" && fail "Esc in mid-shift left the search dialog"
  sleep 0.5
  kill -0 "$station" || fail "Esc in mid-shift ended the station"
  [ "$(journal_count "Kind = 10")" = 1 ] || fail "Esc in mid-shift recorded an end"
  kill -TERM "$station"
  set +e
  wait_exit "$station" 10
  rc=$?
  set -e
  [ $rc = 0 ] || fail "SIGTERM: exit status $rc"
  [ "$(journal_count "Kind = 9")" = 2 ] || fail "not two starts in the journal"
  end=$(sqlite3 "$journal" "SELECT Kind, Detail FROM DeskEvents ORDER BY Id DESC LIMIT 1;")
  [ "$end" = "10|по сигналу SIGTERM" ] || fail "the second run's last row is '$end'"
  ;;
crash)
  # kill -9 while three writes wait behind another program's lock; meanwhile the management
  # program changes one locker's row and removes another. At the next start the write whose
  # row is unchanged is applied, the other two are left alone, and all three are named once.
  export QT_QPA_PLATFORM=offscreen KEYVANE_TRACE_ALL=1
  make_db
  st_start_sim "$bin" "$link"
  start_station keyvane.log
  working
  hold exclusive 60000
  for locker in 17 12 7; do
    st_sim client "$locker" 1 0 3 code=$(printf %016d "$locker") >/dev/null
    st_wait_for "$work/keyvane.log" "Шкафчик $locker: запись ожидает" 10
  done
  kill -9 "$station"
  wait "$station" 2>/dev/null || true
  kill "$holder"
  wait "$holder" 2>/dev/null || true
  sqlite3 "$db" "UPDATE Boxes SET Status = 16 WHERE N = 12; DELETE FROM Boxes WHERE N = 7;"
  st_sim none >/dev/null
  start_station keyvane2.log
  st_wait_for "$work/keyvane2.log" "CheckingCard: Тайм аут" 20
  [ "$(row 17)" = "2|0" ] || fail "locker 17 (row unchanged) holds $(row 17)"
  [ "$(row 12)" = "16|0" ] || fail "locker 12 (changed by the management program) holds $(row 12)"
  [ -z "$(row 7)" ] || fail "locker 7 came back"
  named=$(grep "прошлый раз завершила работу" "$work/keyvane2.log")
  for words in "записано состояние шкафчиков 17;" "в базе более новое состояние: 12;" \
    "шкафчика больше нет в базе: 7."; do
    grep -qF "$words" <<<"$named" || fail "the restart does not say '$words': $named"
  done
  journal=$XDG_DATA_HOME/Quellmark/Tessary/keyvane/journal.db
  for want in "17|1" "12|4" "7|3"; do
    locker=${want%%|*}
    for ((i = 0; i < 30; i++)); do
      last=$(sqlite3 "$journal" "SELECT Locker, Outcome FROM DeskEvents WHERE Kind = 3 AND Locker = $locker AND Detail LIKE '%при следующем запуске%' ORDER BY Id DESC LIMIT 1;")
      [ "$last" = "$want" ] && break
      sleep 0.1
    done
    [ "$last" = "$want" ] || fail "journal for locker $locker: '$last', expected '$want'"
  done
  [ "$(sqlite3 "$XDG_DATA_HOME/Quellmark/Tessary/keyvane/outbox.db" "SELECT COUNT(*) FROM CardWrites;")" = 0 ] ||
    fail "the outbox still holds writes"
  ;;
second_desk)
  # A second desk set up by hand: its Locks.ini names the office's locker file, its own data
  # folder has no data/ subfolder. The journal file and its folder are made and the desk works.
  # A journal that cannot be made is named, with the reason, and the start fails.
  export QT_QPA_PLATFORM=offscreen
  db=$work/office/qmlocks.db
  make_db
  st_start_sim "$bin" "$link"
  desk=$XDG_DATA_HOME/Quellmark/Tessary
  mkdir -p "$desk"
  printf '[Common]\r\nMode=2\r\nBoxes=%s\r\n' "$db" >"$desk/Locks.ini"
  sent=$(date +%s%N)
  start_station keyvane.log
  working
  echo "second desk: working $((($(date +%s%N) - sent) / 1000000)) ms after the start"
  [ -f "$desk/data/qmtapes.db" ] || fail "the journal file was not made in the desk's data folder"
  [ "$(sqlite3 "$desk/data/qmtapes.db" "SELECT name FROM sqlite_master WHERE name = 'CardsTapes';")" = CardsTapes ] ||
    fail "the journal file has no CardsTapes"
  kill -TERM "$station"
  wait_exit "$station" 10 || fail "exit status $? after SIGTERM"
  # A Tapes path under a plain file: no folder can be made there, whoever runs the station.
  : >"$work/plain"
  printf '[Common]\r\nMode=2\r\nBoxes=%s\r\nTapes=%s\r\n' "$db" "$work/plain/dir/qmtapes.db" >"$desk/Locks.ini"
  start_station keyvane2.log
  st_wait_for "$work/keyvane2.log" "Не удалось открыть файл журнала событий $work/plain/dir/qmtapes.db \\(параметр Tapes в Locks.ini\\): " 20 ||
    fail "the journal file is not named"
  grep "журнала событий" "$work/keyvane2.log"
  grep -q "шкафчиков $db" "$work/keyvane2.log" && fail "the locker file is blamed"
  kill -TERM "$station"
  set +e
  wait_exit "$station" 10
  rc=$?
  set -e
  [ $rc = 1 ] || fail "the failed start ended with $rc"
  # A Tapes path longer than any path here: refused by its name, never cut to another file.
  long=$work/$(printf 'd%.0s' $(seq 1 5000))/qmtapes.db
  printf '[Common]\r\nMode=2\r\nBoxes=%s\r\nTapes=%s\r\n' "$db" "$long" >"$desk/Locks.ini"
  start_station keyvane3.log
  st_wait_for "$work/keyvane3.log" "Путь в параметре Tapes файла $desk/Locks.ini длиннее 4095 знаков" 20 ||
    fail "the long Tapes path is not refused by its name"
  kill -TERM "$station"
  wait_exit "$station" 10 || fail "exit status $? after SIGTERM at the refusal"
  [ -z "$(find "$work" -name 'qmtapes.db' -newer "$desk/Locks.ini")" ] || fail "a journal file was made"
  ;;
start_boxes)
  # Every box of the start ends on the first SIGTERM, SIGHUP or SIGINT as the window does, and
  # a start that failed says so by its exit status. The figures go to the output.
  st_start_xvfb
  # box_then_signal LOG TITLE SIG WANT: the station shows TITLE; SIG ends it with status WANT.
  box_then_signal() {
    local rc took sent
    start_station "$1"
    window "$2" >/dev/null
    sent=$(date +%s%N)
    kill -"$3" "$station"
    set +e
    wait_exit "$station" 10 0.005
    rc=$?
    set -e
    took=$((($(date +%s%N) - sent) / 1000000))
    echo "$2: SIG$3 to exit $took ms, exit status $rc"
    [ "$rc" = "$4" ] || fail "$2: SIG$3 ended the station with $rc, expected $4"
    grep -q "по запросу системы (SIG$3)" "$work/$1" || fail "$2: SIG$3 not traced"
  }
  # The locker file missing.
  for sig in TERM HUP INT; do
    box_then_signal "keyvane-none-$sig.log" "База данных не найдена" "$sig" 1
  done
  # A locker file that is no database: the load-failure box; OK there fails the start too.
  mkdir -p "$(dirname "$db")"
  head -c 4096 /dev/zero | tr '\0' x >"$db"
  for sig in TERM HUP INT; do
    box_then_signal "keyvane-bad-$sig.log" "^Keyvane$" "$sig" 1
  done
  start_station keyvane-bad-ok.log
  st_press "^Keyvane$" Return
  set +e
  wait_exit "$station" 10
  rc=$?
  set -e
  echo "load failure: OK gives exit status $rc"
  [ $rc = 1 ] || fail "OK on the load-failure box ended the station with $rc"
  # The running copy's refusal of a second one, before any window of the second.
  rm -f "$db"
  make_db
  start_station keyvane-first.log
  first=$station
  st_wait_for "$work/keyvane-first.log" "Поиск адаптера" 20
  box_then_signal "keyvane-second.log" "^Keyvane$" TERM 0
  kill -0 "$first" || fail "the running copy was disturbed"
  kill "$first"
  wait "$first" 2>/dev/null || true
  # The wait for a file another program holds.
  hold exclusive 20000
  box_then_signal "keyvane-wait.log" "Ожидание базы данных" TERM 1
  ;;
logo_box)
  # A logo that does not decode: the window and the search come first and the link works;
  # the information box then stands over the working window, and SIGTERM ends it all.
  st_start_xvfb
  start_wm
  make_db
  sqlite3 "$db" "DELETE FROM Logo; INSERT INTO Logo VALUES (x'00112233445566778899');"
  st_start_sim "$bin" "$link"
  start_station keyvane.log
  window "^Keyvane - " >/dev/null
  working
  box=$(window "^Keyvane$")
  st_sim client 17 1 0 3 >/dev/null
  window "Проверка карты" >/dev/null
  kill -0 "$station" || fail "the station ended"
  sent=$(date +%s%N)
  kill -TERM "$station"
  set +e
  wait_exit "$station" 10 0.005
  rc=$?
  set -e
  echo "logo box: SIGTERM to exit $((($(date +%s%N) - sent) / 1000000)) ms, exit status $rc"
  [ $rc = 0 ] || fail "exit status $rc"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"
