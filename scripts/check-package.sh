#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root, checks the installed files,
# and runs the installed keyvane (offscreen) against the simulator until the link works.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
cd "$build"
rm -rf package
cpack -G DEB >/dev/null
deb=$(ls package/*.deb)
echo "package: $deb"
info=$(dpkg-deb --info "$deb")
grep -E '^ (Package|Version|Depends):' <<<"$info"

work=$(mktemp -d "${TMPDIR:-/tmp}/keyvane-pkg.XXXXXX")
source "$root/scripts/lib/station.sh"
trap 'st_cleanup; rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work/root"
for f in usr/bin/keyvane usr/bin/kx2207-sim usr/bin/mklockerdb \
         usr/share/applications/keyvane.desktop usr/share/icons/hicolor/48x48/apps/keyvane.png \
         usr/lib/udev/rules.d/70-keyvane-adapter.rules; do
  [ -e "$work/root/$f" ] || { echo "missing in the package: $f" >&2; exit 1; }
done
grep -q 'Depends:.*libqt6widgets6' <<<"$info" || { echo "no Qt dependency computed" >&2; exit 1; }

bin=$work/root/usr/bin
export XDG_DATA_HOME=$work/xdg XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
db=$XDG_DATA_HOME/Quellmark/Tessary/data/qmlocks.db
mkdir -p "$(dirname "$db")"
"$bin/mklockerdb" --demo "$db" >/dev/null
st_start_sim "$bin" "$work/kx2207"
KEYVANE_PORTS=$work/kx2207 "$bin/keyvane" 2>"$work/keyvane.log" &
st_pids+=($!)
if ! st_wait_for "$work/keyvane.log" "CheckingCard: Тайм аут" 20; then
  tail -n 30 "$work/keyvane.log" >&2
  exit 1
fi
echo "installed keyvane reached the working state"
