#!/usr/bin/env bash
# The Windows program under Wine on Wine's own serial ports: COM5 of Wine's port table
# (HKLM\Software\Wine\Ports) is the simulator's pseudo-terminal, in a prefix of this run's own.
# Wine's serial driver ends a wait on the event character at once, so this is the link's
# timed-read way on a driver someone else wrote. It checks, and prints with its figures:
#   - 10 s of polling without a new search;
#   - a client card written to the locker file;
#   - the adapter unplugged for 3 s and plugged back: the link polls again with no click (Wine
#     keeps COM5 in its list meanwhile; the search tries it at every look while it cannot be
#     opened). Without a window manager on the Xvfb display, Wine waits 2 s for each window it
#     hides (the search dialog) to be withdrawn: the link starts that much after the search.
#   scripts/windows/test-wine-port.sh [program build folder]   (default build/win32-program,
# made by scripts/windows/package.sh; the simulator is the default build's, or is built here
# without Qt in build/host-sim)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
prog="${1:-$root/build/win32-program}"
exe="$prog/bin/keyvane.exe"
tool="$prog/bin/mklockerdb.exe"
[ -f "$exe" ] || { echo "No $exe: run scripts/windows/package.sh first" >&2; exit 1; }
source "$root/scripts/lib/packages.sh"
kv_install_missing wine wine64 xvfb xauth xdotool sqlite3 g++ cmake ninja-build libsqlite3-dev
bin="$root/build/default/bin"
if [ ! -x "$bin/kx2207-sim" ]; then
    bin="$root/build/host-sim/bin"
    cmake -S "$root" -B "$root/build/host-sim" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DKEYVANE_CORE_ONLY=ON -DKEYVANE_BUILD_TESTS=OFF >/dev/null
    cmake --build "$root/build/host-sim" -j "${KEYVANE_JOBS:-$(nproc)}" --target kx2207-sim >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-wine-port.XXXXXX")
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
source "$root/scripts/lib/station.sh"
trap 'wineserver -k 2>/dev/null || true; st_cleanup; [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- keyvane log" >&2
    tail -n 40 "$work/keyvane.log" >&2 || true
    exit 1
}
ms() { echo $(($(date +%s%N) / 1000000)); }
count() { grep -c -- "$1" "$work/keyvane.log" 2>/dev/null || true; }

st_start_xvfb
link="$work/kx2207"
st_start_sim "$bin" "$link"

t0=$(ms)
wineboot -i >/dev/null 2>&1
wineserver -w
# Wine reads its port table when the prefix starts: the prefix is started again after it.
wine reg add 'HKLM\Software\Wine\Ports' /v COM5 /d "$link" /f >/dev/null 2>&1
wineserver -k 2>/dev/null || true
wineserver -w
echo "prefix with COM5 = $link ready in $(($(ms) - t0)) ms"

qt=$(sed -n 's/^KEYVANE_WIN32_QT:[A-Z]*=//p' "$prog/CMakeCache.txt")
winpath() { echo "Z:${1//\//\\}"; }
export WINEPATH="$(winpath "$qt/bin");Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib"
export QT_PLUGIN_PATH="$(winpath "$qt/plugins")"
data="$WINEPREFIX/drive_c/ProgramData/Quellmark/Tessary/data"
mkdir -p "$data"
wine "$tool" --demo 'C:\ProgramData\Quellmark\Tessary\data\qmlocks.db' --force >/dev/null 2>&1 ||
    fail "the demo database was not made"
db="$data/qmlocks.db"
row() { sqlite3 "$db" "SELECT Status, Flags FROM Boxes WHERE N = $1;"; }

started=$(ms)
wine "$exe" >"$work/keyvane.log" 2>&1 &
disown
st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 120 || fail "the station never polled"
echo "first poll $(($(ms) - started)) ms after the start"
grep -E "ReadDataFromPort: (данные|драйвер)" "$work/keyvane.log" | head -n 1 | cut -f2 || true

# 10 s of polling: one link start, no new search, about twenty card reads.
starts=$(count "CheckingCard: Запуск")
st_sim clear >/dev/null
sleep 10
reads=$(st_sim received | sed -n 's/^ok //p')
[ "$(count "CheckingCard: Запуск")" = "$starts" ] || fail "the link started again within 10 s"
lost=$(count "SendCommand fail\|GetOverlappedResult\|WaitForMultipleObjects")
[ "$lost" = 0 ] || fail "the link failed within 10 s"
[ "${reads:-0}" -ge 10 ] || fail "only ${reads:-0} frames in 10 s of polling"
echo "10 s of polling: $reads frames to the adapter, no new search"

# A client card: its locker's row changes.
before=$(row 17)
occupied=1
[ "${before%%|*}" = 2 ] && occupied=0
want=$((occupied ? 2 : 1))
laid=$(ms)
st_sim client 17 "$occupied" 0 3 >/dev/null
for ((i = 0; i < 100; i++)); do
    [ "$(row 17 | cut -d'|' -f1)" = "$want" ] && break
    sleep 0.1
done
[ "$(row 17 | cut -d'|' -f1)" = "$want" ] || fail "locker 17 not written: $(row 17)"
echo "client card of locker 17 written in $(($(ms) - laid)) ms"
st_sim none >/dev/null

# Unplugged for 3 s and plugged back: the search that found nothing tries the last adapter's
# port again by itself; no one clicks "Повторить".
st_sim unplug >/dev/null
st_wait_for "$work/keyvane.log" "CHeckingCard FINISHED" 20 || fail "the unplug was not noticed"
sleep 3
st_sim plug >/dev/null
plugged=$(ms)
for ((i = 0; i < 200; i++)); do
    [ "$(count "CheckingCard: Запуск")" -gt "$starts" ] && break
    sleep 0.1
done
[ "$(count "CheckingCard: Запуск")" -gt "$starts" ] || fail "no polling within 20 s of the plug without a click"
resumed=$(($(ms) - plugged))
st_sim clear >/dev/null
sleep 2
again=$(st_sim received | sed -n 's/^ok //p')
[ "${again:-0}" -ge 2 ] || fail "no polling after the plug"
# The simulator's own clock: from the plug to the search's identification request on COM5.
asked=$(awk '/ kx2207-sim plug$/ { p = 1; split($1, t, /[:.]/); at = ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] }
    p && / kx2207-sim <- ident$/ { split($1, t, /[:.]/); print ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 + t[4] - at; exit }' "$work/sim.log")
echo "replugged: identified ${asked:-?} ms and the link started again $resumed ms after the plug, no click"
echo "PASS"
