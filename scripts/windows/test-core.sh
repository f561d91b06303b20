#!/usr/bin/env bash
# Cross-builds the core and its tests for Windows and runs the core tests under Wine.
#   scripts/windows/test-core.sh [extra ctest arguments]
# The build tree is build/win32; SQLite's download, the Windows GoogleTest and Wine's prefix are
# kept inside it, so a second run fetches nothing and starts Wine in a second or two.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/win32"

# The cross compilers, Wine, GoogleTest's sources, Python for the test port's far end, and npm
# for the SQLite download (any npm: the system's Node.js may bring its own).
packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools wine wine64 googletest cmake ninja-build python3)
command -v npm >/dev/null || packages+=(npm)
source "$root/scripts/lib/packages.sh"
kv_install_missing "${packages[@]}"

export WINEPREFIX="$build/wine"
# Wine names files on the Linux side in the locale's encoding: in a C locale a Cyrillic path
# (the tests write one to Locks.ini) cannot be made at all.
case "${LC_ALL:-${LC_CTYPE:-${LANG:-}}}" in
    *UTF-8* | *utf8*) ;;
    *) export LC_ALL=C.UTF-8 ;;
esac
# Only this tree's Wine server is stopped, whatever way the script ends.
trap 'wineserver -k 2>/dev/null || true' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DKEYVANE_CORE_ONLY=ON >/dev/null
# A new prefix is made and its server and services started here, with no pipe of the build's:
# test discovery during the build then finds them running.
"$root/cmake/wine-run.sh" "$build/wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
cmake --build "$build" -j "${KEYVANE_JOBS:-$(nproc)}"
# The server is started again if the build's last test program let it go, then the tests run.
# A Windows program that Wine fails to start (seen about once in a few hundred starts under
# full load, with no output of the program at all) is tried once more: the tests themselves
# are the same as on Linux, where they run without retries.
"$root/cmake/wine-run.sh" "$build/wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
ctest --test-dir "$build" -L core --output-on-failure -j "${KEYVANE_JOBS:-$(nproc)}" --repeat until-pass:2 "$@"
