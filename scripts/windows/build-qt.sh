#!/usr/bin/env bash
# Builds Qt 6 for Windows (Core, Gui, Widgets and Print Support as DLLs, with the Windows
# platform plugin, the styles and the image formats; this Qt builds the Windows printer support
# into Qt6PrintSupport.dll, not as a plugin) from Debian's qt6-base source, once:
#   scripts/windows/build-qt.sh       prints the prefix, build/win32-qt/qt6-shared
# A later run finds the installed prefix and only prints it, when the prefix was built with the
# options below from the same source (its stamp, .done, holds them); otherwise the prefix and
# Qt's build folder are removed and Qt is built again. The DLLs link the MinGW runtime
# as DLLs too (libstdc++, libgcc, winpthread): the program and Qt share one C++ runtime.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cache="$root/build/win32-qt"
qt="$cache/qt6-shared"
toolchain="$root/cmake/mingw-w64.cmake"
jobs="${KEYVANE_JOBS:-$(nproc)}"

# Only what the station uses: no network, SQL, D-Bus, Vulkan or test library (the Windows
# platform plugin of this version needs OpenGL to build). Printing is in: the reports window
# prints its lists.
features=(-DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=ON
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_testlib=OFF -DFEATURE_vulkan=OFF
    -DFEATURE_opengl=ON -DFEATURE_tabletevent=OFF)

# What the prefix is made of: the source's version and the options, one a line.
stamp() {
    basename "$1"
    printf '%s\n' -DBUILD_SHARED_LIBS=ON "${features[@]}"
}

src=$(ls -d "$cache"/src/qt6-base-*/ 2>/dev/null | head -1 || true)
if [ -n "$src" ] && [ -f "$qt/.done" ] && [ "$(cat "$qt/.done")" = "$(stamp "$src")" ]; then
    echo "$qt"
    exit 0
fi
if [ -e "$qt" ] || [ -e "$cache/qt-shared-build" ]; then
    echo "The Qt for Windows in $qt was built otherwise; building it again" >&2
    rm -rf "$qt" "$cache/qt-shared-build"
fi

# Qt's source, through apt-get source with source indexes of our own: the system's Debian
# sources with their types turned into deb-src, so the system's apt setup stays as it is.
mkdir -p "$cache/src" "$cache/apt/parts" "$cache/apt/lists/partial"
if [ -z "$src" ]; then
    echo "Fetching the source of qt6-base" >&2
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
    (cd "$cache/src" && apt-get "${apt_opts[@]}" source qt6-base >&2)
    src=$(ls -d "$cache"/src/qt6-base-*/ | head -1)
fi

# The host tools (moc, rcc, uic) are Debian's own Qt of the same version.
log="$cache/qt-shared-build.log"
echo "Building Qt for Windows from $src, once (kept in $cache; about 22 minutes on 2 cores," \
    "8 with 6 jobs; progress in $log)" >&2
cmake -S "$src" -B "$cache/qt-shared-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKEYVANE_WIN32_BUILDING_DEPS=ON \
    -DKEYVANE_WIN32_TREE="$cache" -DCMAKE_EXE_LINKER_FLAGS= \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$qt" -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF \
    -DQT_BUILD_TESTS=OFF "${features[@]}" >"$cache/qt-shared-configure.log" 2>&1 || {
    tail -30 "$cache/qt-shared-configure.log" >&2
    echo "Qt's configuration failed; its log: $cache/qt-shared-configure.log" >&2
    exit 1
}
if ! cmake --build "$cache/qt-shared-build" -j "$jobs" >"$log" 2>&1; then
    grep -A20 '^FAILED' "$log" | head -60 >&2
    echo "The Qt build failed; its log: $log" >&2
    exit 1
fi
cmake --install "$cache/qt-shared-build" >/dev/null
stamp "$src" >"$qt/.done"
echo "$qt"
