#!/usr/bin/env bash
# Installs the Debian packages a purpose needs, when any is missing:
#   deps.sh demo       build the station and run the demo (no test tools, no Windows tools)
#   deps.sh test       build everything and run the Linux tests, the Debian package included
#   deps.sh windows    cross-build for Windows, run its tests under Wine, make and try the
#                      installer
#   deps.sh drivers    run the station on a real Linux kernel's serial drivers in a QEMU guest
#                      (the guest's kernel package is only downloaded and unpacked, by the
#                      stage itself; udev is run inside the guest, never on this system)
# Several purposes may be given; none means demo and test. As root it runs apt-get; otherwise
# it prints the exact command and stops.
set -euo pipefail
build=(cmake ninja-build g++ pkg-config libsqlite3-dev qt6-base-dev libqt6printsupport6 libgl-dev
  qt6-translations-l10n)
screen=(xvfb xauth xdotool imagemagick fonts-dejavu-core fonts-dejavu-extra sqlite3)
declare -A wanted=()
purposes=("$@")
[ ${#purposes[@]} -eq 0 ] && purposes=(demo test)
for purpose in "${purposes[@]}"; do
  case "$purpose" in
  demo) list=("${build[@]}" "${screen[@]}") ;;
  test)
    list=("${build[@]}" "${screen[@]}" openbox x11-utils clang libclang-rt-14-dev libgtest-dev libgmock-dev
      libbenchmark-dev build-essential dpkg-dev debhelper lintian appstream file util-linux python3
      poppler-utils)
    ;;
  windows)
    list=(cmake ninja-build g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
      binutils-mingw-w64-x86-64 mingw-w64-tools wine wine64 googletest python3
      dpkg-dev qt6-base-dev qt6-base-dev-tools qt6-translations-l10n nsis
      xvfb xauth xdotool imagemagick)
    ;;
  drivers)
    list=("${build[@]}" qemu-system-x86 busybox-static udev python3 sqlite3)
    ;;
  *)
    echo "deps.sh: unknown purpose '$purpose' (demo, test, windows, drivers)" >&2
    exit 2
    ;;
  esac
  for p in "${list[@]}"; do wanted[$p]=1; done
done
source "$(dirname "$0")/lib/packages.sh"
kv_install_missing "${!wanted[@]}"
