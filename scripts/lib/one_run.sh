# shellcheck shell=bash
# One run of bremtide.exe under Wine, as the demo and scripts/run-scenario
# make it: the build, the run-once value an installer leaves, the run in a
# folder of its own, and the summary of what it did, read from the stand-in
# driver's journal (source journal.sh first and set `journal`), the prefix's
# registry and its Windows folder.
#   build_for_a_run ROOT BUILD
#                          installs what is missing, configures BUILD if it
#                          is new and builds bremtide.exe and the stand-in
#   load_build_facts BUILD the build's facts (BREMTIDE_RUN_ONCE_VALUE, ...)
#                          and run_key, the Run key as `wine reg` names it
#   set_run_once_value     the run-once value in the Run key, as an
#                          installer leaves it (inside scripts/with-wine)
#   start_run BUILD FOLDER starts bremtide.exe in FOLDER, its Wine output in
#                          FOLDER/wine.log; sets run_pid and run_started
#   end_run TENTHS         waits for it (stopped after TENTHS tenths of a
#                          second); sets run_status and run_seconds
#   record_path            the calibration record's Unix path in the prefix
#   record_stamp           the record's modification time, or "" without one
#   print_summary STAMP    the monitors, the desktop bounds written, each
#                          controller and how its calibration ended, the record
#                          (written by this run unless its time is still
#                          STAMP), the run-once value
#   run_log_path           the run log's Windows path (the user's %TEMP%)
#   print_ending           the run log's and the journal's places and the exit code

build_for_a_run() {
  local root="$1" build="$2"
  "$root/scripts/setup"
  echo "== Building into $build"
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" >/dev/null
  else
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target bremtide vqlutility >/dev/null
}

load_build_facts() {
  # shellcheck source=/dev/null
  source "$1/facts/build_facts.sh"
  run_key="HKLM\\$BREMTIDE_RUN_KEY"
}

set_run_once_value() {
  wine reg add "$run_key" /v "$BREMTIDE_RUN_ONCE_VALUE" /t REG_SZ /d 'C:\Program Files\Touch\bremtide.exe' /f >/dev/null 2>&1 || true
}

start_run() {
  local build="$1" folder="$2"
  run_started=$(date +%s.%N)
  (cd "$folder" && exec wine "$build/bin/bremtide.exe" </dev/null >"$folder/wine.log" 2>&1) &
  run_pid=$!
}

end_run() {
  if ! wait_for_exit "$run_pid" "$1"; then
    echo "bremtide.exe did not end in time; stopping it" >&2
    kill "$run_pid" 2>/dev/null || true
  fi
  run_status=0
  wait "$run_pid" || run_status=$?
  run_seconds=$(awk -v a="$run_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
}

record_path() { printf '%s\n' "$WINEPREFIX/drive_c/windows/qlCalData.txt"; }

record_stamp() { stat -c %y "$(record_path)" 2>/dev/null || true; }

describe_end() {
  case "$(field "$1" status),$(field "$1" result)" in
    0,1) echo "calibrated" ;;
    2,*) echo "not calibrated (cancelled)" ;;
    3,*) echo "not calibrated (timed out)" ;;
    4,*) echo "not calibrated (fit rejected)" ;;
    *) echo "not calibrated (status $(field "$1" status))" ;;
  esac
}

print_summary() {
  local stamp_before="$1" record map l t r b found=0 line path h done_line state fit
  record="$(record_path)"
  echo "Monitors on the X screen (Windows puts the primary one at 0,0):"
  xrandr --listmonitors 2>/dev/null | tail -n +2 |
    sed 's#^ *\([0-9]*\): [+*]*[^ ]* \([0-9]*\)/[0-9]*x\([0-9]*\)/[0-9]*+\([0-9]*\)+\([0-9]*\).*#  \1: \2 x \3 at +\4+\5#' ||
    echo "  (xrandr lists none)"
  map="$(field "$(events | grep '^DrvSetSettings ' | head -n 1)" map)"
  if [ -n "$map" ]; then
    IFS=, read -r l t r b <<<"$map"
    echo "Desktop bounds written into every controller: left $l, top $t, right $r, bottom $b ($((r - l)) x $((b - t)))"
  else
    echo "Desktop bounds: none written"
  fi
  echo "Controllers:"
  while read -r line; do
    path="$(field "$line" path)"
    h="$(result_of "$line")"
    found=$((found + 1))
    done_line="$(events | grep "^@CalDone h=$h " | tail -n 1 || true)"
    if [ -z "$done_line" ]; then
      state="not calibrated (no calibration started)"
    else
      state="$(describe_end "$done_line")"
      fit="$(events | grep "^@Fit h=$h " | tail -n 1 || true)"
      [ -n "$fit" ] && [ "$state" = calibrated ] && state="$state (fit off by at most $(field "$fit" maxResidual) px)"
    fi
    echo "  $found. $path (handle $h): $state"
  done < <(events | grep '^DrvOpen ')
  [ "$found" -gt 0 ] || echo "  none found"
  if [ -f "$record" ] && [ "$(record_stamp)" != "$stamp_before" ]; then
    echo "Calibration record: C:\\Windows\\qlCalData.txt, $(stat -c %s "$record") bytes"
    echo "  on this machine: $record"
  elif [ -f "$record" ]; then
    echo "Calibration record: none written by this run; an earlier one is at $record ($(stat -c %s "$record") bytes)"
  else
    echo "Calibration record: none written"
  fi
  if wine reg query "$run_key" /v "$BREMTIDE_RUN_ONCE_VALUE" >/dev/null 2>&1; then
    echo "Run-once value $BREMTIDE_RUN_ONCE_VALUE: still there"
  else
    echo "Run-once value $BREMTIDE_RUN_ONCE_VALUE: removed"
  fi
}

run_log_path() { wine cmd /c 'echo %TEMP%\Bremtide.log' 2>/dev/null | tr -d '\r' || true; }

print_ending() {
  local log
  log="$(run_log_path)"
  echo "Run log: $log"
  echo "  on this machine: $(winepath -u "$log" 2>/dev/null || true)"
  echo "Journal of every driver call: $journal"
  echo "bremtide.exe ended with exit code $run_status after ${run_seconds} s"
}
