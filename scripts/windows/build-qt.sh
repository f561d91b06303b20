#!/usr/bin/env bash
# Builds Qt 6 for Windows (Core, Gui, Widgets and Print Support as DLLs, with the Windows
# platform plugin, the styles and the image formats; this Qt builds the Windows printer support
# into Qt6PrintSupport.dll, not as a plugin) from Debian's qt6-base source, once per machine:
#   scripts/windows/build-qt.sh       prints the prefix
# The prefix lives outside the clone, in ${KEYVANE_QT_CACHE:-${XDG_CACHE_HOME:-~/.cache}/keyvane/win32-qt},
# in a folder named by what it is made of: the version of Debian's qt6-base (whose moc, rcc and
# uic are the host tools, so the two must match), the cross compiler's version and the options
# below. A clone on a machine that built the same Qt before only prints the prefix; anything
# else gets a prefix of its own. The prefix's stamp, .done, is written last: a folder without
# it is a build that did not finish, and is built again. Two runs at once take turns on a lock
# in the cache; the second finds the first one's prefix. The prefix's .source names the source
# tree (its licence texts go into the installer).
# The DLLs link the MinGW runtime as DLLs too (libstdc++, libgcc, winpthread): the program and
# Qt share one C++ runtime.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="${KEYVANE_QT_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/keyvane/win32-qt}"
toolchain="$root/cmake/mingw-w64.cmake"
jobs="${KEYVANE_JOBS:-$(nproc)}"

# Only what the station uses: no network, SQL, D-Bus, Vulkan or test library (the Windows
# platform plugin of this version needs OpenGL to build). Printing is in: the reports window
# prints its lists.
features=(-DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=ON
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_opengl=ON -DFEATURE_tabletevent=OFF)

version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
qt_version=$(version qt6-base-dev)
[ -n "$qt_version" ] || { echo "qt6-base-dev is not installed (scripts/deps.sh windows)" >&2; exit 1; }
# What the prefix is made of, one a line.
stamp() {
    echo "qt6-base $qt_version"
    echo "g++-mingw-w64-x86-64-posix $(version g++-mingw-w64-x86-64-posix)"
    printf '%s\n' -DBUILD_SHARED_LIBS=ON "${features[@]}"
}
key="$(stamp | sha256sum | cut -c1-12)"
qt="$cache/qt6-${qt_version//[^A-Za-z0-9.+-]/_}-$key"

built() {
    [ -f "$qt/.done" ] && [ "$(cat "$qt/.done")" = "$(stamp)" ] && [ -f "$qt/.source" ] &&
        [ -d "$(cat "$qt/.source")" ]
}
if built; then
    echo "$qt"
    exit 0
fi

mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
    echo "Another run builds Qt for Windows in $cache; waiting for it" >&2
    flock 9
fi
if built; then # the other run has just built it
    echo "$qt"
    exit 0
fi
rm -rf "$qt" "$qt.build"

# Qt's source, of the installed host tools' version, through apt-get source with source indexes
# of our own: the system's Debian sources with their types turned into deb-src, so the system's
# apt setup stays as it is. Kept in the cache for every prefix of that version.
src_parent="$cache/src/${qt_version//[^A-Za-z0-9.+-]/_}"
src=$(ls -d "$src_parent"/qt6-base-*/ 2>/dev/null | head -1 || true)
if [ -z "$src" ] || [ ! -f "$src/.complete" ]; then
    echo "Fetching the source of qt6-base $qt_version" >&2
    apt="$cache/apt"
    rm -rf "$src_parent" "$apt"
    mkdir -p "$src_parent" "$apt/parts" "$apt/lists/partial"
    : >"$apt/parts/debian-src.sources"
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        sed -n '/^Types:/,/^$/p' "$f" | sed 's/^Types:.*/Types: deb-src/' >>"$apt/parts/debian-src.sources"
        echo >>"$apt/parts/debian-src.sources"
    done
    if [ -f /etc/apt/sources.list ]; then
        grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$apt/sources.list" || true
    fi
    touch "$apt/sources.list"
    apt_opts=(-o Dir::Etc::SourceList="$apt/sources.list"
        -o Dir::Etc::SourceParts="$apt/parts" -o Dir::State::Lists="$apt/lists")
    apt-get "${apt_opts[@]}" update -qq
    (cd "$src_parent" && apt-get "${apt_opts[@]}" source "qt6-base=$qt_version" >&2)
    rm -rf "$apt"
    src=$(ls -d "$src_parent"/qt6-base-*/ | head -1)
    touch "$src/.complete"
fi
src=${src%/}

work="$qt.build"
log="$cache/$(basename "$qt").log"
echo "Building Qt for Windows from $src, once per machine (into $qt; about 22 minutes on" \
    "2 cores, 8 with 6 jobs; progress in $log)" >&2
cmake -S "$src" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKEYVANE_WIN32_BUILDING_DEPS=ON \
    -DKEYVANE_WIN32_TREE="$work" -DCMAKE_EXE_LINKER_FLAGS= \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF "${features[@]}" >"$log" 2>&1 || {
    tail -30 "$log" >&2
    echo "Qt's configuration failed; its log: $log" >&2
    exit 1
}
if ! cmake --build "$work" -j "$jobs" >>"$log" 2>&1; then
    grep -A20 '^FAILED' "$log" | head -60 >&2
    echo "The Qt build failed; its log: $log" >&2
    exit 1
fi
cmake --install "$work" >/dev/null
rm -rf "$work"
echo "$src" >"$qt/.source"
stamp >"$qt/.done"
echo "$qt"
