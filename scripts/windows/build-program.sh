#!/usr/bin/env bash
# Builds the whole Windows program, keyvane.exe with its Qt Widgets user interface, and shows
# it under Wine on a virtual screen, saving a screenshot:
#   scripts/windows/build-program.sh [SCREENSHOT.png]
# Not part of CI. The first run builds Qt 6 for Windows (static) from Debian's qt6-base source
# into build/win32-qt, about five minutes on 15 cores; later runs reuse it.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="$root/build/win32-qt"
build="$root/build/win32-program"
shot="${1:-$build/keyvane.png}"
toolchain="$root/cmake/mingw-w64.cmake"
host_cmake=/usr/lib/x86_64-linux-gnu/cmake

packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
    mingw-w64-tools wine wine64 googletest cmake ninja-build dpkg-dev qt6-base-dev-tools
    qt6-base-dev xvfb xauth imagemagick)
source "$root/scripts/lib/packages.sh"
kv_install_missing "${packages[@]}"

# Qt's source, through apt-get source with source indexes of our own: the system's Debian
# sources with their types turned into deb-src, so the system's apt setup stays as it is.
mkdir -p "$cache/src" "$cache/apt/parts" "$cache/apt/lists/partial"
src=$(ls -d "$cache"/src/qt6-base-*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ]; then
    : >"$cache/apt/parts/debian-src.sources"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -n '/^Types:/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' >>"$cache/apt/parts/debian-src.sources"
        echo >>"$cache/apt/parts/debian-src.sources"
    done
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$cache/apt/sources.list" || true
    fi
    touch "$cache/apt/sources.list"
    apt_opts=(-o Dir::Etc::SourceList="$cache/apt/sources.list"
        -o Dir::Etc::SourceParts="$cache/apt/parts" -o Dir::State::Lists="$cache/apt/lists")
    apt-get "${apt_opts[@]}" update -qq
    (cd "$cache/src" && apt-get "${apt_opts[@]}" source qt6-base)
    src=$(ls -d "$cache"/src/qt6-base-*/ | head -1)
fi

# Qt for Windows: Core, Gui, Widgets and Test (the widget tests are configured with the
# program), static: nothing to deploy beside the program.
qt="$cache/qt6"
if [ ! -f "$qt/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ]; then
    cmake -S "$src" -B "$cache/qt-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKEYVANE_WIN32_BUILDING_DEPS=ON \
        -DKEYVANE_WIN32_TREE="$cache" -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
        -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=OFF -DQT_BUILD_EXAMPLES=OFF \
        -DQT_BUILD_TESTS=OFF -DFEATURE_sql=OFF -DFEATURE_sql_sqlite=OFF -DFEATURE_network=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_tabletevent=OFF -DFEATURE_printsupport=OFF \
        -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF >"$cache/qt-configure.log"
    cmake --build "$cache/qt-build" -j "$(nproc)"
    cmake --install "$cache/qt-build" >/dev/null
fi

# The program, and the demo database it opens.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKEYVANE_WIN32_QT="$qt" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR="$host_cmake" \
    -DCMAKE_PROJECT_INCLUDE="$root/scripts/windows/program-build.cmake" >/dev/null
cmake --build "$build" -j "$(nproc)" --target keyvane mklockerdb

export WINEPREFIX="$build/wine"
trap 'wineserver -k 2>/dev/null || true' EXIT
run="$root/cmake/wine-run.sh"
data='C:\ProgramData\Quellmark\Tessary\data'
"$run" "$WINEPREFIX" cmd.exe /c mkdir "$data" >/dev/null 2>&1 || true
"$run" "$WINEPREFIX" "$build/bin/mklockerdb.exe" --demo "$data\\qmlocks.db" --force
# The program's session starts on the virtual screen: a server started without a display has
# no desktop to show windows on.
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true

# On a virtual screen: start the program, give it time to draw, take the screenshot.
mkdir -p "$(dirname "$shot")"
export KV_RUN="$run" KV_EXE="$build/bin/keyvane.exe" KV_SHOT="$shot"
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
    "$KV_RUN" "$WINEPREFIX" "$KV_EXE" &
    pid=$!
    sleep 20
    import -window root "$KV_SHOT"
    kill "$pid" 2>/dev/null || true
'
echo "Screenshot: $shot"
