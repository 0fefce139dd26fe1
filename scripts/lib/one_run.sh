# shellcheck shell=bash
# One run of bremtide.exe under Wine, as the demo and scripts/run-scenario
# make it: the build, the run-once value an installer leaves, the run in a
# folder of its own, and the summary of what it did, as the run wrote it in
# its status key and its run log (the stand-in driver's journal adds the fit:
# source journal.sh first and set `journal`), and the prefix's registry and
# its Windows folder.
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
#                          second); sets run_status and run_seconds, and
#                          finds its log (run_log_path)
#   record_path            the calibration record's Unix path in the prefix
#   record_stamp           the record's modification time, or "" without one
#   clear_status           removes the status an earlier run left, so that
#                          the summary tells this run's or none
#   print_summary STAMP    what the run saw and concluded, as it wrote it
#                          itself: the monitors and the desktop bounds and its
#                          closing lines from its run log, and its status key
#                          (scripts/lib/run_status.awk: the outcome, each
#                          controller and what became of it, the tries); then
#                          the record (written by this run unless its time is
#                          still STAMP) and the run-once value as the registry
#                          has them
#   run_log_path           the run log's Windows path: the one the status
#                          names, else the newest run log written since the
#                          run started, in the machine's log folder or, where
#                          the run could not use it, the temporary folder or
#                          the Windows folder's Temp
#   copy_out FOLDER        copies the run log and the record into FOLDER, for
#                          a prefix that goes when the run ends; the summary
#                          and the ending then name the copies
#   print_ending           the run log's and the journal's places and the exit code

# One build at a time in a build folder: a demo and a run of
# scripts/run-scenario started side by side would otherwise configure and make
# the same files at once. The other waits, 30 minutes at most.
build_for_a_run() {
  local root="$1" build="$2" lock status=0
  "$root/scripts/setup"
  echo "== Building into $build"
  mkdir -p "$build"
  exec {lock}>"$build/.build.lock"
  if ! flock -w 1800 "$lock"; then
    echo "Another build in $build has not ended within 30 minutes" >&2
    exec {lock}>&-
    return 1
  fi
  configure_and_build "$root" "$build" || status=$?
  exec {lock}>&-
  return "$status"
}

configure_and_build() {
  local root="$1" build="$2"
  if [ -f "$build/CMakeCache.txt" ]; then
    cmake "$build" >/dev/null || return
  else
    cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-w64-mingw32.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null || return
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
  find_run_log
}

record_path() { printf '%s\n' "$WINEPREFIX/drive_c/windows/qlCalData.txt"; }

record_stamp() { stat -c %y "$(record_path)" 2>/dev/null || true; }

status_key() { printf 'HKLM\\%s' "$BREMTIDE_STATUS_KEY"; }

status_query() { wine reg query "$(status_key)" "/reg:$BREMTIDE_STATUS_VIEW_BITS" 2>/dev/null | tr -d '\r' || true; }

clear_status() { wine reg delete "$(status_key)" "/reg:$BREMTIDE_STATUS_VIEW_BITS" /f >/dev/null 2>&1 || true; }

# The lines of the run log that begin with the words given (an extended
# regular expression), without their time stamps.
log_lines() {
  tr -d '\r' <"$1" | sed -E 's/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:.]+ //' | grep -E -- "^($2)" | sed 's/^/  /' || true
}

print_summary() {
  local stamp_before="$1" record log
  record="$(record_path)"
  log="${copied_to:+$copied_to/${run_log##*\\}}"
  [ -n "$log" ] || log="$(winepath -u "$(run_log_path)" 2>/dev/null || true)"
  if [ -n "$log" ] && [ -f "$log" ]; then
    echo "What the run saw (its log, in Windows coordinates):"
    log_lines "$log" 'monitor [0-9]+: |desktop bounds '
  else
    echo "No run log"
  fi
  echo "What the run concluded (its status, $(status_key)):"
  # shellcheck disable=SC2154  # journal is the sourcing script's
  status_query | awk -f "$(dirname "${BASH_SOURCE[0]}")/run_status.awk" -v journal="$journal"
  if [ -n "$log" ] && [ -f "$log" ]; then
    echo "How it counted and ended (its log's tries and closing lines):"
    log_lines "$log" 'run-once value |controllers: |tries: |run status |event [0-9]+ |exit code '
  fi
  if [ -f "$record" ] && [ "$(record_stamp)" != "$stamp_before" ]; then
    echo "Calibration record: C:\\Windows\\qlCalData.txt, $(stat -c %s "$record") bytes"
    echo "  on this machine: ${copied_to:+a copy in }${copied_to:-$record}"
  elif [ -f "$record" ]; then
    echo "Calibration record: none written by this run; an earlier one is at C:\\Windows\\qlCalData.txt ($(stat -c %s "$record") bytes)"
  else
    echo "Calibration record: none written"
  fi
  if wine reg query "$run_key" /v "$BREMTIDE_RUN_ONCE_VALUE" >/dev/null 2>&1; then
    echo "Run-once value $BREMTIDE_RUN_ONCE_VALUE in the registry: still there"
  else
    echo "Run-once value $BREMTIDE_RUN_ONCE_VALUE in the registry: removed"
  fi
}

# A folder as the prefix's Windows names it, its variables expanded.
windows_folder() { wine cmd /c "echo $1" 2>/dev/null | tr -d '\r' || true; }

# Looked for once, when the run has ended (end_run): each look asks Wine.
run_log=""
find_run_log() {
  run_log="$(status_query | awk -v name="$BREMTIDE_STATUS_VALUE_RUN_LOG" \
    'index($0, "    " name "    REG_SZ    ") == 1 { print substr($0, length(name) + 19) }')"
  [ -z "$run_log" ] || return 0
  local windows unix found
  for windows in "$(windows_folder '%ProgramData%\Bremtide\Logs')" "$(windows_folder '%TEMP%')" \
                 "$(windows_folder '%windir%\Temp')"; do
    unix="$(winepath -u "$windows" 2>/dev/null || true)"
    [ -n "$unix" ] && [ -d "$unix" ] || continue
    found="$(find "$unix" -maxdepth 1 -type f -name 'Bremtide-*.log' -newermt "@${run_started:-0}" 2>/dev/null |
      sort | tail -n 1)"
    if [ -n "$found" ]; then
      run_log="${windows%\\}\\$(basename "$found")"
      break
    fi
  done
}
run_log_path() { printf '%s\n' "$run_log"; }

copied_to=""
copy_out() {
  local log
  log="$(winepath -u "$(run_log_path)" 2>/dev/null || true)"
  [ -z "$log" ] || [ ! -f "$log" ] || cp -- "$log" "$1/"
  [ ! -f "$(record_path)" ] || cp -- "$(record_path)" "$1/qlCalData.txt"
  copied_to="$1"
}

print_ending() {
  local log
  log="$(run_log_path)"
  echo "Run log: ${log:-none written}"
  if [ -z "$log" ]; then
    :
  elif [ -n "$copied_to" ]; then
    echo "  on this machine: a copy in $copied_to/${log##*\\}"
  else
    echo "  on this machine: $(winepath -u "$log" 2>/dev/null || true)"
  fi
  echo "Journal of every driver call: $journal"
  echo "bremtide.exe ended with exit code $run_status after ${run_seconds} s"
}
