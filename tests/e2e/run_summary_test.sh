#!/usr/bin/env bash
# Usage: run_summary_test.sh CASE
# One run of the build's bremtide.exe as the demo and scripts/run-scenario
# make it (scripts/lib/one_run.sh), against a scenario of the stand-in
# driver, and the summary they print checked against what the run concluded:
# its outcome and each controller's conclusion, which the summary takes from
# the status the run wrote, and the run's own count from its log.
# Runs inside scripts/with-wine (WINEPREFIX and DISPLAY set, BREMTIDE_BUILD
# the build).
# CASE: calibrated | not_recorded | cancelled | ending_silent | ending_null |
#       busy | discovery | no_controller | last_try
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
# outcome's code and each controller's conclusion are pinned; the texts
# after them are the run's own.
scenario=""
expected=""
tries_allowed=""
case "$case_name" in
calibrated)
  scenario="[Scenario]
Controllers=1
[Controller1]"
  expected="  Outcome $BREMTIDE_STATUS_CODE_DONE: calibrated
    1. calibrated and recorded: \\\\?\\sim#ctrl1 (the stand-in's fit off by at most 
  run-once value $BREMTIDE_RUN_ONCE_VALUE removed from the 32-bit view of "
  ;;
not_recorded)
  # The block cannot be read once it is calibrated: no record to save.
  scenario="[Scenario]
Controllers=1
[Controller1]
FailAfterCalibration=GetCalBlock"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. calibrated but not recorded: \\\\?\\sim#ctrl1
  Not done because: "
  ;;
cancelled)
  scenario="[Scenario]
Controllers=1
[Controller1]
Ending=cancel"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. ended without success: \\\\?\\sim#ctrl1"
  ;;
ending_silent)
  # A start accepted and then nothing: given up, and the next one calibrated.
  scenario="[Scenario]
Controllers=2
[Controller1]
Ending=silent
[Controller2]"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. given up: \\\\?\\sim#ctrl1
    2. calibrated and recorded: \\\\?\\sim#ctrl2"
  ;;
ending_null)
  # An end without a completion record names no controller: it ends the
  # calibration under way, as no success, whatever the stand-in did in its window.
  scenario="[Scenario]
Controllers=2
[Controller1]
Ending=null
[Controller2]"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. ended by an end naming no controller: \\\\?\\sim#ctrl1
    2. calibrated and recorded: \\\\?\\sim#ctrl2"
  ;;
busy)
  # Busy for ever: passed over once the run's time for busy controllers is
  # spent; the second, free, is calibrated all the same.
  scenario="[Scenario]
Controllers=2
[Controller1]
Busy=1
[Controller2]"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. passed over: \\\\?\\sim#ctrl1
    2. calibrated and recorded: \\\\?\\sim#ctrl2"
  ;;
discovery)
  # Open=-1: dropped at discovery, listed after the controllers kept; one
  # that does not ask; one calibrated.
  scenario="[Scenario]
Controllers=3
[Controller1]
Open=-1
[Controller2]
CalRequest=0
[Controller3]"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT: not done
=    1. not asking: \\\\?\\sim#ctrl2
    2. calibrated and recorded: \\\\?\\sim#ctrl3
=    3. dropped at discovery (DrvOpen failed): \\\\?\\sim#ctrl1"
  ;;
no_controller)
  scenario="[Scenario]
Controllers=0"
  expected="  Outcome $BREMTIDE_STATUS_CODE_WAITING_FOR_CONTROLLER: waiting for a controller
=    none
  tries: not counted as a try: it showed nobody anything"
  ;;
last_try)
  # The last of the tries allowed, and still not done: removed anyway, and
  # the controller's own conclusion as it was.
  tries_allowed=1
  scenario="[Scenario]
Controllers=1
[Controller1]
Ending=cancel"
  expected="  Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT: not done, and the tries allowed are spent
=    1. ended without success: \\\\?\\sim#ctrl1
  run-once value removed anyway: this run was try 1 of 1 allowed"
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
clear_status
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
grep -q '^  controllers: [0-9]* reported' <<<"$summary" || { echo "FAIL ($case_name): the run's count is missing"; failed=1; }
if [ "$failed" != 0 ]; then
  echo "--- summary"; printf '%s\n' "$summary"
  echo "--- run log"; tr -d '\r' <"$(winepath -u "$(run_log_path)")" 2>/dev/null || true
  exit 1
fi
[ -z "${RUN_SUMMARY_SHOW:-}" ] || printf "%s\n" "$summary"
echo "PASS ($case_name)"
