#!/usr/bin/env bash
# Usage: run_summary_test.sh CASE
# One run of the build's bremtide.exe as the demo and scripts/run-scenario
# make it (scripts/lib/one_run.sh), against a scenario of the stand-in
# driver, and the summary they print checked against what the run concluded:
# each controller's line, the run's own count and the run-once value's reason.
# Runs inside scripts/with-wine (WINEPREFIX and DISPLAY set, BREMTIDE_BUILD
# the build).
# CASE: calibrated | ending_null | ending_silent | discovery | cancelled | busy | last_try
# RUN_SUMMARY_SHOW=1 prints the summary of a passing run too.
set -euo pipefail

case_name="$1"
: "${WINEPREFIX:?run inside scripts/with-wine}" "${BREMTIDE_BUILD:?the build folder}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=scripts/lib/journal.sh
source "$root/scripts/lib/journal.sh"
# shellcheck source=scripts/lib/one_run.sh
source "$root/scripts/lib/one_run.sh"
load_build_facts "$BREMTIDE_BUILD"

# Each case: its scenario, then the lines the summary must hold, one a line
# ("=TEXT": exactly this line; "TEXT": a line that begins with it). The
# reasons are the log's own words, so only the conclusion is pinned.
scenario=""
expected=""
tries_allowed=""
case "$case_name" in
calibrated)
  scenario="[Scenario]
Controllers=1
[Controller1]"
  expected='  1. handle 256, \\?\sim#ctrl1: calibrated and recorded
The run removed the run-once value: from the 32-bit view of '
  ;;
ending_null)
  # An end without a completion record names no controller: it ends the
  # calibration under way, as no success, whatever the stand-in did in its window.
  scenario="[Scenario]
Controllers=2
[Controller1]
Ending=null
[Controller2]"
  expected='=  1. handle 256, \\?\sim#ctrl1: not calibrated: its end came without a completion record
  2. handle 257, \\?\sim#ctrl2: calibrated and recorded
The run kept the run-once value: '
  ;;
ending_silent)
  # A start accepted and then nothing: started, and given up.
  scenario="[Scenario]
Controllers=2
[Controller1]
Ending=silent
[Controller2]"
  expected='  1. handle 256, \\?\sim#ctrl1: given up: no end reported
  2. handle 257, \\?\sim#ctrl2: calibrated and recorded
The run kept the run-once value: '
  ;;
discovery)
  # Open=-1: dropped at discovery, with no handle; one that does not ask; one
  # whose block cannot be read once it is calibrated: not recorded.
  scenario="[Scenario]
Controllers=3
[Controller1]
Open=-1
[Controller2]
CalRequest=0
[Controller3]
FailAfterCalibration=GetCalBlock"
  expected='=  1. \\?\sim#ctrl1: dropped at discovery: DrvOpen failed
=  2. handle 256, \\?\sim#ctrl2: not asking (request 0)
  3. handle 257, \\?\sim#ctrl3: calibrated but not recorded: 
The run kept the run-once value: '
  ;;
cancelled)
  scenario="[Scenario]
Controllers=1
[Controller1]
Ending=cancel"
  expected='=  1. handle 256, \\?\sim#ctrl1: not calibrated (status 2, result 0)
The run kept the run-once value: '
  ;;
busy)
  # Busy for ever: passed over once the run's time for busy controllers is
  # spent; the second, free, is calibrated all the same.
  scenario="[Scenario]
Controllers=2
[Controller1]
Busy=1
[Controller2]"
  expected='=  1. handle 256, \\?\sim#ctrl1: passed over: busy when the run'"'"'s time for busy controllers was spent
  2. handle 257, \\?\sim#ctrl2: calibrated and recorded
The run kept the run-once value: '
  ;;
last_try)
  # The last of the tries allowed, and still not done: removed anyway, and
  # the controller's own end as it was.
  tries_allowed=1
  scenario="[Scenario]
Controllers=1
[Controller1]
Ending=cancel"
  expected='=  1. handle 256, \\?\sim#ctrl1: not calibrated (status 2, result 0)
The run removed the run-once value anyway (this run was try 1 of 1 allowed'
  ;;
*) echo "run_summary_test: no case $case_name" >&2; exit 2 ;;
esac

work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-summary.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$root"/samples/*.ini "$root"/samples/*.txt "$root"/samples/*.bmp "$work"/
printf '%s\n' "$scenario" >"$work/scenario.ini"
journal="$work/journal.txt"
export VQLSIM_JOURNAL VQLSIM_SCENARIO
VQLSIM_JOURNAL="$(wine_path_of "$journal")"
VQLSIM_SCENARIO="$(wine_path_of "$work/scenario.ini")"
unset VQLSIM_MODE

set_run_once_value
if [ -n "$tries_allowed" ]; then
  wine reg add "HKLM\\$BREMTIDE_TOOL_KEY" /v "$BREMTIDE_TRIES_ALLOWED_VALUE" /t REG_DWORD /d "$tries_allowed" /f \
    >/dev/null 2>&1
fi
start_run "$BREMTIDE_BUILD" "$work"
end_run 1200
summary="$(print_summary "")"

failed=0
while IFS= read -r want; do
  if [ "${want:0:1}" = = ]; then
    grep -qxF -- "${want:1}" <<<"$summary" || { echo "FAIL ($case_name): no line: ${want:1}"; failed=1; }
  else
    want="$want" awk 'index($0, ENVIRON["want"]) == 1 { found = 1 } END { exit !found }' <<<"$summary" ||
      { echo "FAIL ($case_name): no line beginning: $want"; failed=1; }
  fi
done <<<"$expected"
# The run's own count is in the summary as the log has it.
count_line="$(grep '^The run'"'"'s own count: ' <<<"$summary" || true)"
[ -n "$count_line" ] || { echo "FAIL ($case_name): the run's count is missing"; failed=1; }
if [ "$failed" != 0 ]; then
  echo "--- summary"; printf '%s\n' "$summary"
  echo "--- run log"; tr -d '\r' <"$(winepath -u "$(run_log_path)")" 2>/dev/null || true
  exit 1
fi
[ -z "${RUN_SUMMARY_SHOW:-}" ] || printf "%s\n" "$summary"
echo "PASS ($case_name)"
