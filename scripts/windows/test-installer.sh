#!/usr/bin/env bash
# The installer tried as a desk and its administrator would, under Wine on a private X display:
#   scripts/windows/test-installer.sh
# In a fresh prefix: a silent install of build/windows-package/keyvane-1.0.3.1-setup.exe and its
# entry in Add/Remove Programs; every Start-menu shortcut's target; the program's answers to
# --version and to a word it does not know; a demo locker database in the common
# application-data folder and the program started through its shortcut, up to its main window
# and its adapter search (Wine has no adapter to find), with a screenshot in
# build/windows-install/keyvane.png; the wizard clicked through, whose finish page starts the
# program in its folder; a downgrade that asks and one silent, both refused; an upgrade into another folder
# that leaves nothing of the old one; a silent uninstall by the entry's own command that leaves
# only the data folder. Run scripts/windows/package.sh first.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
setup="$root/build/windows-package/keyvane-1.0.3.1-setup.exe"
tool="$root/build/win32-program/bin/mklockerdb.exe"
work="$root/build/windows-install"

source "$root/scripts/lib/packages.sh"
kv_install_missing wine wine64 xvfb xauth xdotool imagemagick binutils-mingw-w64-x86-64 python3
[ -f "$setup" ] || { echo "No installer: run scripts/windows/package.sh first" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
# No menu entries of the prefix in the user's own desktop (winemenubuilder), no browser or
# .NET installer prompts.
export WINEPREFIX="$work/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
default_folder='C:\Program Files\Keyvane'
data="$c/ProgramData/Quellmark/Tessary"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Keyvane"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Keyvane'
unix() { winepath -u "$1" 2>/dev/null; }

# reg_value NAME: the value of the program's Add/Remove Programs entry, empty when missing.
reg_value() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *REG_[A-Z_]* *//p"
}

# installed_in FOLDER: every file of the program is in FOLDER (a Windows path), every program
# file finds the DLLs it imports there, and Add/Remove Programs describes that installation.
installed_in() {
    local program f dll
    program=$(unix "$1")
    for f in keyvane.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll Qt6PrintSupport.dll \
        platforms/qwindows.dll styles/qwindowsvistastyle.dll translations/qtbase_ru.qm qt.conf \
        LICENSE.txt licenses/qt/LGPL-3.0-only.txt Uninstall.exe; do
        [ -f "$program/$f" ] || fail "not installed: $1\\$f"
    done
    while IFS= read -r -d '' f; do
        for dll in $(imports "$f" | grep -E '^(Qt6|lib)'); do
            [ -f "$program/$dll" ] || fail "${f#"$program/"} needs $dll, which is not installed"
        done
    done < <(find "$program" -iname '*.dll' -print0 -o -iname '*.exe' -print0)
    [ "$(reg_value DisplayVersion)" = 1.0.3.1 ] || fail "Add/Remove Programs: version '$(reg_value DisplayVersion)'"
    [ "$(reg_value Publisher)" = "Keyvane developers" ] || fail "Add/Remove Programs: publisher '$(reg_value Publisher)'"
    [ "$(reg_value InstallLocation)" = "$1" ] || fail "Add/Remove Programs: folder '$(reg_value InstallLocation)', not $1"
    [ "$(reg_value DisplayIcon)" = "$1\\keyvane.exe" ] || fail "Add/Remove Programs: icon '$(reg_value DisplayIcon)'"
    [ "$(reg_value QuietUninstallString)" = "\"$1\\Uninstall.exe\" /S" ] ||
        fail "Add/Remove Programs: silent uninstall '$(reg_value QuietUninstallString)'"
    # The flags Windows reads as numbers are numbers.
    local flag
    for flag in NoModify NoRepair; do
        [ "$(reg_type "$flag")" = REG_DWORD ] && [ "$(reg_value "$flag")" = 0x1 ] ||
            fail "Add/Remove Programs: $flag is $(reg_type "$flag") '$(reg_value "$flag")', not REG_DWORD 0x1"
    done
    # The size in KiB: at least the program and Qt's DLLs.
    local size kib
    size=$(reg_value EstimatedSize)
    kib=$(du -sk "$program" | cut -f1)
    [[ "$size" =~ ^0x[0-9a-f]+$ ]] && ((size > kib / 2 && size < kib * 2)) ||
        fail "Add/Remove Programs: size '$size' for $kib KiB installed"
}
# reg_type NAME: the type of that value of the entry (REG_SZ, REG_DWORD, ...), empty when missing.
reg_type() {
    wine reg query "$uninstall_key" /v "$1" 2>/dev/null | tr -d '\r' |
        sed -n "s/^ *$1 *\(REG_[A-Z_]*\).*/\1/p"
}
imports() { x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }

# shortcuts_to FOLDER: the Start menu holds Keyvane.lnk and "Удалить Keyvane.lnk" (the
# uninstaller, named in the desk's language) and nothing else, each to its file in FOLDER,
# which exists, with FOLDER as the working folder. Sets target, workdir, arguments to what
# Keyvane.lnk starts.
shortcuts_to() {
    local lnk name t w a
    [ -f "$menu/Keyvane.lnk" ] && [ -f "$menu/Удалить Keyvane.lnk" ] &&
        [ "$(ls -A "$menu" | wc -l)" -eq 2 ] ||
        fail "the Start menu holds: $(ls -A "$menu" 2>/dev/null)"
    for lnk in "$menu"/*.lnk; do
        name=$(basename "$lnk")
        { read -r t && read -r w && read -r a; } < <(python3 "$root/scripts/windows/shell-link.py" "$lnk") ||
            fail "$name cannot be read"
        [ -n "$t" ] && [ -f "$(unix "$t")" ] || fail "$name starts '$t', which does not exist"
        [ "${t%\\*}" = "$1" ] || fail "$name starts '$t', not a file of $1"
        [ "$w" = "$1" ] || fail "$name starts in '$w', not in $1"
        if [ "$name" = Keyvane.lnk ]; then
            target=$t workdir=$w arguments=$a
        fi
    done
    [ "${target##*\\}" = keyvane.exe ] || fail "Keyvane.lnk starts $target"
}

# The main window, and the adapter search over it, which finds nothing under Wine.
await_window() {
    local i
    for ((i = 0; i < 600; i++)); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

# program_folder: the working folder of the running keyvane.exe of this prefix (Wine keeps a
# Windows program's current folder as its process's own).
program_folder() {
    local pid
    for pid in $(pgrep -f 'keyvane\.exe'); do
        tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" || continue
        readlink "/proc/$pid/cwd" && return 0
    done
    return 1
}

echo "== installer: a fresh prefix"
wineboot -i >/dev/null 2>&1
wineserver -w

echo "== installer: silent install"
wine "$setup" /S || fail "the silent install ended with $?"
wineserver -w
installed_in "$default_folder"
shortcuts_to "$default_folder"
echo "Keyvane.lnk: $target, in $workdir"

echo "== installer: the command line of the installed program"
# --version on a program without a console: a box, and the version on standard output.
wine "$target" --version >"$work/version.out" 2>"$work/version.err" &
version=$!
await_window '^Keyvane$' || fail "--version showed no box"
import -window root "$work/version.png"
xdotool search --onlyvisible --name '^Keyvane$' windowfocus --sync key Return ||
    fail "the version box cannot be closed"
wait "$version" || fail "--version ended with $?"
[ "$(tr -d '\r' <"$work/version.out")" = "Keyvane 1.0.3.1" ] || fail "--version wrote '$(cat "$work/version.out")'"
[ ! -e "$data" ] || fail "--version made the data folder: the station was started"

echo "== installer: a demo locker database, then the program through its shortcut"
mkdir -p "$data/data"
WINEPATH="Z:\\usr\\lib\\gcc\\x86_64-w64-mingw32\\12-posix;Z:\\usr\\x86_64-w64-mingw32\\lib" \
    wine "$tool" --demo 'C:\ProgramData\Quellmark\Tessary\data\qmlocks.db' --force >/dev/null
[ -f "$data/data/qmlocks.db" ] || fail "the demo database was not made"
# As the shell starts it: the link's target in the link's working folder, with its arguments.
(cd "$(unix "$workdir")" && exec wine "$target" $arguments) >"$work/keyvane.log" 2>&1 &
disown # ended below with its Wine server; no job report for it
await_window '^Keyvane' || fail "the main window did not appear"
await_window '^Поиск адаптера$' || fail "the adapter search did not appear"
sleep 3 # the search's first pass and the map are drawn
import -window root "$work/keyvane.png"
echo "Screenshot: $work/keyvane.png"
[ -f "$data/Locks.ini" ] || fail "the program did not make its Locks.ini"
wineserver -k # ends the program with everything else of this prefix
wineserver -w

# A word a launcher adds does not keep the station from starting; the debug output names it.
(cd "$(unix "$workdir")" && exec wine "$target" /launcher-word) >"$work/word.log" 2>&1 &
disown
await_window '^Поиск адаптера$' || fail "with an unknown word, the station did not start"
grep -q 'Параметр командной строки пропущен: «/launcher-word»' "$work/word.log" ||
    fail "the word passed over is not in the debug output: $(cat "$work/word.log")"
wineserver -k
wineserver -w

echo "== installer: the wizard, clicked through over the installed version"
# Enter on each page: "remove the old version first", the welcome, the licence, the folder,
# the Start-menu folder, the finish page with "Запустить Keyvane" ticked, which starts the
# program in its own folder.
wine "$setup" >/dev/null 2>&1 &
disown
for ((i = 0; i < 90; i++)); do
    xdotool search --onlyvisible --name '^Поиск адаптера$' >/dev/null 2>&1 && break
    for w in $(xdotool search --onlyvisible --name '^Установка Keyvane' 2>/dev/null); do
        xdotool windowfocus --sync "$w" key Return 2>/dev/null || true
    done
    sleep 1
done
await_window '^Поиск адаптера$' || fail "the finish page did not start the program"
started_in=$(program_folder) || fail "the program started by the finish page is not found"
[ "$started_in" = "$(readlink -f "$(unix "$default_folder")")" ] ||
    fail "the finish page started the program in $started_in"
wineserver -k
wineserver -w
installed_in "$default_folder"

echo "== installer: a downgrade asks, and is refused"
# The entry says a newer version is installed; the installer of this one must leave it, when
# told so (the box's default answer) and always when silent.
wine reg add "$uninstall_key" /v DisplayVersion /d 1.2.0.0 /f >/dev/null 2>&1
wine "$setup" >/dev/null 2>&1 &
asking=$!
await_window '^Установка Keyvane' || fail "the downgrade did not ask"
import -window root "$work/downgrade.png"
xdotool search --onlyvisible --name '^Установка Keyvane' windowfocus --sync key Return
set +e
wait "$asking"
rc=$?
set -e
[ "$rc" = 3 ] || fail "the refused downgrade ended with $rc, not 3"

set +e
wine "$setup" /S
rc=$?
set -e
wineserver -w
[ "$rc" = 3 ] || fail "the silent downgrade ended with $rc, not 3"
[ "$(reg_value DisplayVersion)" = 1.2.0.0 ] || fail "the downgrade changed the entry"
[ -f "$(unix "$default_folder")/keyvane.exe" ] || fail "the downgrade removed the installed program"
wine reg add "$uninstall_key" /v DisplayVersion /d 1.0.3.1 /f >/dev/null 2>&1

echo "== installer: an upgrade into another folder"
other='C:\Keyvane-2' # /D= takes no quotes, and Wine would quote a path with a blank
wine "$setup" /S "/D=$other" || fail "the install into $other ended with $?"
wineserver -w
[ ! -e "$(unix "$default_folder")" ] || fail "the old folder is left: $(ls -A "$(unix "$default_folder")")"
installed_in "$other"
shortcuts_to "$other"

echo "== installer: silent uninstall, by the entry's own command"
quiet=$(reg_value QuietUninstallString)
uninstaller=${quiet#\"}
uninstaller=${uninstaller%%\"*}
wine "$uninstaller" ${quiet##*\" } || fail "the silent uninstall ended with $?"
wineserver -w # the uninstaller goes on from a copy of itself until it is done
[ ! -e "$(unix "$other")" ] || fail "the program's folder is left: $(ls -A "$(unix "$other")")"
[ ! -e "$menu" ] || fail "the Start-menu folder is left"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "Add/Remove Programs still lists it"
! wine reg query 'HKLM\Software\Keyvane developers\Keyvane' >/dev/null 2>&1 || fail "the installer's key is left"
[ -f "$data/data/qmlocks.db" ] && [ -f "$data/Locks.ini" ] || fail "the data folder was not kept"
echo "Installer test passed."
