#!/usr/bin/env bash
# The test command. It builds everything and runs every test, in stages:
#   default      the normal build with the user interface, and all its tests
#   package      the Debian packages: dpkg-buildpackage, lintian, installed and run
#   sanitizers   the core, link and card tests under AddressSanitizer+UBSan and ThreadSanitizer
#   windows      the core cross-built for Windows, its tests under Wine; keyvane.exe and its
#                installer, installed, started and uninstalled under Wine
#   drivers      the station built by `default` on a real Linux kernel's serial drivers: a QEMU
#                guest (software emulation, 2 cores) with the simulator behind an FTDI USB
#                device and a 16550 UART, the USB plug pulled and put back
# With no argument every stage runs, in that order; otherwise the stages named, e.g.
#   bash scripts/test.sh package
set -euo pipefail
cd "$(dirname "$0")/.."
all=(default package sanitizers windows drivers)
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=("${all[@]}")
for s in "${stages[@]}"; do
  [[ " ${all[*]} " == *" $s "* ]] || { echo "unknown stage '$s' (${all[*]})" >&2; exit 2; }
done
purposes=(test)
[[ " ${stages[*]} " == *" windows "* ]] && purposes+=(windows)
[[ " ${stages[*]} " == *" drivers "* ]] && purposes+=(drivers)
bash scripts/deps.sh "${purposes[@]}"
jobs=${KEYVANE_JOBS:-$(nproc)}

run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" ${2:-}
}

stage_default() {
  run_preset default
}

stage_package() {
  bash scripts/check-package.sh "$jobs"
}

# The sanitizer builds carry the core, link and card tests (no Qt in them).
stage_sanitizers() {
  run_preset asan "-L core"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_preset tsan "-L core"
}

stage_windows() {
  echo "== windows: cross-build, core tests under Wine"
  bash scripts/windows/test-core.sh
  echo "== windows: keyvane.exe and its installer, installed and started under Wine"
  bash scripts/windows/package.sh
  bash scripts/windows/test-installer.sh
}

# The guest runs the binaries of the default build from the host's root, shared read-only.
stage_drivers() {
  echo "== drivers: the default build, then the station on the guest kernel's serial drivers"
  cmake --preset default >/dev/null
  cmake --build --preset default -j "$jobs"
  rm -rf build/drivers/work
  python3 scripts/drivers/stage.py build/default/bin . build/drivers/work
}

for s in "${stages[@]}"; do
  echo "=== stage: $s"
  "stage_$s"
done
echo "All tests passed (${stages[*]})."
