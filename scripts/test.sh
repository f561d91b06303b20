#!/usr/bin/env bash
# Builds everything and runs every test: the normal build with the UI and the Debian package,
# then the core and link tests under AddressSanitizer+UBSan and under ThreadSanitizer, and the
# core tests cross-built for Windows under Wine, and the Windows installer tried under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "== $preset: tests"
  ctest --preset "$preset" -j "$jobs" ${2:-}
}

run_preset default
echo "== the Debian package"
bash scripts/check-package.sh build/default
# The sanitizer builds carry the core, link and card tests (no Qt in them).
run_preset asan "-L core"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_preset tsan "-L core"
echo "== windows: cross-build, core tests under Wine"
bash scripts/windows/test-core.sh
echo "== windows: keyvane.exe and its installer, installed and started under Wine"
bash scripts/windows/package.sh
bash scripts/windows/test-installer.sh
echo "All tests passed."
