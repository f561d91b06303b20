#!/usr/bin/env bash
# Builds the Debian packages keyvane and keyvane-tools with dpkg-buildpackage from a copy of
# the tree in build/deb (dpkg-buildpackage writes the packages into the parent folder of the
# source tree, which must not be the clone's own parent), has lintian check them, installs
# them (as root; otherwise unpacks them into a temporary root), and runs the installed keyvane
# (offscreen) against the simulator until the link works. Usage: check-package.sh [JOBS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${1:-$(nproc)}
out=$root/build/deb
version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
rm -rf "$out"
src=$out/keyvane-$version
mkdir -p "$src"

# The tree as it stands, without build folders: tracked and new files alike.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git -C "$root" ls-files -z --cached --others --exclude-standard |
    tar -C "$root" --null --ignore-failed-read -T - -cf - 2>/dev/null | tar -C "$src" -xf -
else
  tar -C "$root" --exclude=./build --exclude='./build*' -cf - . | tar -C "$src" -xf -
fi

echo "== dpkg-buildpackage (log: $out/build.log)"
if ! (cd "$src" && DEB_BUILD_OPTIONS="parallel=$jobs nocheck" dpkg-buildpackage -us -uc -b) \
  >"$out/build.log" 2>&1; then
  tail -n 40 "$out/build.log" >&2
  exit 1
fi
debs=("$out/keyvane_${version}_"*.deb "$out/keyvane-tools_${version}_"*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || { echo "not built: $deb" >&2; exit 1; }
  echo "package: $(basename "$deb")"
  dpkg-deb --field "$deb" Package Version Depends | sed 's/^/  /'
done
grep -q 'qt6-translations-l10n' <<<"$(dpkg-deb --field "${debs[0]}" Depends)" ||
  { echo "keyvane does not depend on the toolkit's translations" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error,warning "${debs[@]}"

work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-pkg.XXXXXX")
source "$root/scripts/lib/station.sh"
installed=""
cleanup() {
  st_cleanup
  if [ -n "$installed" ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=300 \
      keyvane keyvane-tools >/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

if [ "$(id -u)" -eq 0 ] && ! dpkg-query -W -f='${Status}' keyvane 2>/dev/null | grep -q "ok installed"; then
  echo "== apt-get install (removed again at the end)"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=300 "${debs[@]}" >/dev/null
  installed=yes
  prefix=""
else
  echo "== unpacked into $work/root (not root, or keyvane is installed already)"
  for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$work/root"; done
  prefix=$work/root
fi
for f in usr/bin/keyvane usr/bin/kx2207-sim usr/bin/mklockerdb \
         usr/share/man/man1/keyvane.1.gz usr/share/man/ru/man1/keyvane.1.gz \
         usr/share/man/man1/kx2207-sim.1.gz \
         usr/share/man/man1/mklockerdb.1.gz usr/share/applications/keyvane.desktop \
         usr/share/icons/hicolor/48x48/apps/keyvane.png \
         usr/share/icons/hicolor/256x256/apps/keyvane.png \
         usr/share/icons/hicolor/scalable/apps/keyvane.svg \
         usr/share/metainfo/invalid.keyvane.Keyvane.metainfo.xml \
         usr/lib/udev/rules.d/70-keyvane-adapter.rules \
         usr/share/doc/keyvane/copyright usr/share/doc/keyvane/changelog.gz; do
  [ -e "$prefix/$f" ] || { echo "missing in the packages: /$f" >&2; exit 1; }
done
# The station's page reads in English and, asked for in Russian, in Russian.
if command -v man >/dev/null 2>&1; then
  for case in "C:DESCRIPTION" "ru:ОПИСАНИЕ"; do
    MANPATH=$prefix/usr/share/man MANWIDTH=80 man -L "${case%%:*}" keyvane 2>/dev/null |
      grep -q "^${case#*:}" || { echo "man -L ${case%%:*} keyvane shows no ${case#*:}" >&2; exit 1; }
  done
  echo "man keyvane reads in English and with -L ru in Russian"
fi
grep -q 'TAG+="uaccess"' "$prefix/usr/lib/udev/rules.d/70-keyvane-adapter.rules" ||
  { echo "the udev rule gives no seat access" >&2; exit 1; }
appstreamcli validate --no-net "$prefix/usr/share/metainfo/invalid.keyvane.Keyvane.metainfo.xml" >/dev/null

bin=$prefix/usr/bin
version_line=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$bin/keyvane" --version)
[ "$version_line" = "Keyvane 1.0.3.1" ] || { echo "--version printed '$version_line'" >&2; exit 1; }
echo "installed keyvane --version without a display: $version_line"

export XDG_DATA_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
mkdir -p "$(dirname "$db")"
"$bin/mklockerdb" --demo "$db" >/dev/null
st_start_sim "$bin" "$work/kx2207"
# Started as the desktop's menu starts it: the installed entry's Exec line, its program found
# on the PATH (the unpacked packages' usr/bin first), its field codes dropped, and its icon
# found among the installed ones.
entry=$prefix/usr/share/applications/keyvane.desktop
exec_line=$(sed -n 's/^Exec=//p' "$entry" | head -n 1)
icon=$(sed -n 's/^Icon=//p' "$entry" | head -n 1)
[ -n "$exec_line" ] || { echo "the menu entry has no Exec line" >&2; exit 1; }
ls "$prefix"/usr/share/icons/hicolor/*/apps/"$icon".* >/dev/null 2>&1 ||
  { echo "the menu entry's icon '$icon' is not installed" >&2; exit 1; }
read -r -a words <<<"$(sed -E 's/ ?%[fFuUdDnNickvm]//g' <<<"$exec_line")"
program=$(PATH=$bin:$PATH command -v "${words[0]}") ||
  { echo "the menu entry starts '${words[0]}', which is not on the PATH" >&2; exit 1; }
[ "$program" = "$bin/keyvane" ] || { echo "the menu entry starts $program, not $bin/keyvane" >&2; exit 1; }
echo "the menu entry starts $program"
KEYVANE_PORTS=$work/kx2207 "$program" "${words[@]:1}" 2>"$work/keyvane.log" &
st_pids+=($!)
if ! st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 20; then
  tail -n 30 "$work/keyvane.log" >&2
  exit 1
fi
echo "installed keyvane, started from its menu entry, reached the working state"
