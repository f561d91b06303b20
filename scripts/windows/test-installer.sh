#!/usr/bin/env bash
# The installer tried as a desk would, under Wine on a private X display:
#   scripts/windows/test-installer.sh
# installs build/windows-package/keyvane-1.0.3.1-setup.exe silently into a fresh prefix, puts a
# demo locker database in the common application-data folder, starts the installed program
# and waits for its main window and its adapter search (Wine has no adapter to find), saves a
# screenshot to build/windows-install/keyvane.png, uninstalls silently and checks that the
# program's files are gone and the data folder is kept. Run scripts/windows/package.sh first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
setup="$root/build/windows-package/keyvane-1.0.3.1-setup.exe"
tool="$root/build/win32-program/bin/mklockerdb.exe"
work="$root/build/windows-install"

source "$root/scripts/lib/packages.sh"
kv_install_missing wine wine64 xvfb xauth xdotool imagemagick binutils-mingw-w64-x86-64
[ -f "$setup" ] || { echo "No installer: run scripts/windows/package.sh first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The private display and the cleanup; station.sh also sets a UTF-8 locale (window titles).
source "$root/scripts/lib/station.sh"
# Only this prefix's Wine server and this script's display are stopped, whatever way it ends.
trap 'wineserver -k 2>/dev/null || true; st_cleanup' EXIT
st_start_xvfb

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
c="$WINEPREFIX/drive_c"
program="$c/Program Files/Keyvane"
data="$c/ProgramData/Quellmark/Tessary"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Keyvane"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Keyvane'

echo "== installer: a fresh prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

echo "== installer: silent install"
wine "$setup" /S
wineserver -w
for f in keyvane.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6PrintSupport.dll \
    platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_ru.qm qt.conf LICENSE.txt \
    licenses/qt/LGPL-3.0-only.txt Uninstall.exe; do
    [ -f "$program/$f" ] || fail "not installed: Program Files/Keyvane/$f"
done
# The program prints (it was built against Print Support, not only shipped with it), and every
# Qt or runtime DLL a program file imports is in the program's folder.
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
imports "$program/keyvane.exe" | grep -qx Qt6PrintSupport.dll ||
    fail "keyvane.exe does not use Qt6PrintSupport.dll: built without printing"
while IFS= read -r -d '' f; do
    for dll in $(imports "$f" | grep -E '^(Qt6|lib)'); do
        [ -f "$program/$dll" ] || fail "${f#"$program/"} needs $dll, which is not installed"
    done
done < <(find "$program" -iname '*.dll' -print0 -o -iname '*.exe' -print0)
[ -f "$menu/Keyvane.lnk" ] || fail "no Start-menu shortcut"
wine reg query "$uninstall_key" /v DisplayVersion 2>/dev/null | grep -q "1\.0\.3\.1" ||
    fail "no entry of version 1.0.3.1 in Add/Remove Programs"
wine reg query "$uninstall_key" /v DisplayIcon 2>/dev/null | grep -qi 'keyvane\.exe' ||
    fail "the Add/Remove Programs entry has not the program's icon"

echo "== installer: a demo locker database, then the installed program"
mkdir -p "$data/data"
WINEPATH="Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib" \
    wine "$tool" --demo 'C:\ProgramData\Quellmark\Tessary\data\qmlocks.db' --force >/dev/null
[ -f "$data/data/qmlocks.db" ] || fail "the demo database was not made"
wine 'C:\Program Files\Keyvane\keyvane.exe' >"$work/keyvane.log" 2>&1 &
disown # ended below with its Wine server; no job report for it
# The main window and, over it, the adapter search, which finds nothing under Wine.
await_window() {
    local i
    for ((i = 0; i < 600; i++)); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}
await_window '^Keyvane' || fail "the main window did not appear"
await_window '^Поиск адаптера$' || fail "the adapter search did not appear"
sleep 3 # the search's first pass and the map are drawn
import -window root "$work/keyvane.png"
echo "Screenshot: $work/keyvane.png"
[ -f "$data/Locks.ini" ] || fail "the program did not make its Locks.ini"
wineserver -k # ends the program with everything else of this prefix
wineserver -w

echo "== installer: silent uninstall"
wine 'C:\Program Files\Keyvane\Uninstall.exe' /S
wineserver -w # the uninstaller goes on from a copy of itself until it is done
[ ! -e "$program/keyvane.exe" ] || fail "the program is still installed"
[ ! -e "$program" ] || fail "the program's folder is left: $(ls -A "$program")"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "Add/Remove Programs still lists it"
[ -f "$data/data/qmlocks.db" ] && [ -f "$data/Locks.ini" ] || fail "the data folder was not kept"
echo "Installer test passed."
