#!/usr/bin/env bash
# Makes the Windows installer, build/windows-package/keyvane-1.0.3.1-setup.exe:
#   scripts/windows/package.sh
# Qt 6 for Windows is built once per machine from Debian's source (build-qt.sh, kept outside the
# clone);
# keyvane.exe is cross-built against it in build/win32-program, with the database tool the
# installer test uses; CPack's NSIS generator packs the program with Qt's DLLs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build/win32-program"
out="$root/build/windows-package"

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools cmake ninja-build dpkg-dev qt6-base-dev-tools qt6-base-dev nsis
    qt6-translations-l10n)
command -v npm >/dev/null || packages+=(npm)
source "$root/scripts/lib/packages.sh"
kv_install_missing "${packages[@]}"

qt=$(bash "$root/scripts/windows/build-qt.sh")
qt_src=$(cat "$qt/.source")

echo "== windows: keyvane.exe against Qt for Windows"
# The program and Qt share the MinGW runtime as DLLs: no -static for the programs here.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DKEYVANE_WIN32_QT="$qt" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DKEYVANE_BUILD_TESTS=OFF -DCMAKE_EXE_LINKER_FLAGS= -DKEYVANE_QT_SOURCE="$qt_src" \
    >/dev/null
cmake --build "$build" -j "${KEYVANE_JOBS:-$(nproc)}" --target keyvane mklockerdb

echo "== windows: the installer"
rm -rf "$out/_CPack_Packages"
(cd "$build" && cpack -G NSIS -B "$out" >/dev/null)
rm -rf "$out/_CPack_Packages"
echo "Installer: $out/keyvane-1.0.3.1-setup.exe"
