#!/usr/bin/env bash
# Usage: side_by_side_runs_test.sh
# scripts/run-scenario and scripts/demo started side by side on one build
# folder, a new one, so that both configure and build it at once: neither
# fails in its build step, and each runs bremtide.exe to its end. Then both
# once more on the folder they made (configure again, nothing to build).
# Needs no Wine of the caller's: each script makes its own machine.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=scripts/lib/wine_prefix.sh
source "$root/scripts/lib/wine_prefix.sh"
unset WINEPREFIX WINESERVER DISPLAY
export BREMTIDE_USE_DISPLAY=0

work="$(mktemp -d)"
build="$work/build"
cleanup() {
  remove_machines "$build" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf '[Scenario]\nControllers=1\n[Controller1]\n' >"$work/one.ini"

failures=0
for round in first again; do
  BREMTIDE_BUILD="$build" timeout 1200 "$root/scripts/run-scenario" "$work/one.ini" >"$work/scenario.out" 2>&1 &
  scenario_pid=$!
  BREMTIDE_BUILD="$build" timeout 1200 "$root/scripts/demo" >"$work/demo.out" 2>&1 &
  demo_pid=$!
  scenario_status=0
  wait "$scenario_pid" || scenario_status=$?
  demo_status=0
  wait "$demo_pid" || demo_status=$?
  for run in scenario demo; do
    status_var="${run}_status"
    if [ "${!status_var}" -ne 0 ] || grep -q -e 'CMake Error' -e 'File exists' -e 'Error [0-9]' "$work/$run.out" ||
        ! grep -q '^bremtide.exe ended with exit code 0' "$work/$run.out"; then
      echo "FAIL ($round round): $run ended with ${!status_var}; its output:"
      cat "$work/$run.out"
      failures=$((failures + 1))
    fi
  done
done
[ "$failures" -eq 0 ] && echo "PASS: run-scenario and the demo side by side, twice, on one new build folder"
exit $((failures != 0))
