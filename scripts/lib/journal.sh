# shellcheck shell=bash
# Helpers for scripts that run bremtide.exe inside scripts/with-wine and read
# the stand-in driver's journal (simdriver/README.md). Source this file, then
# set `journal` to the journal file's Unix path.
#   wine_path_of PATH      the Windows path of a Unix path, through Wine's Z:
#                          drive (the Unix root), for VQLSIM_JOURNAL and
#                          VQLSIM_SCENARIO; unlike `winepath -w` it starts no
#                          Wine process
#   events                 the journal's lines without their time stamps
#   field LINE KEY         the value of KEY=value in a journal line
#   result_of LINE         what the call of a journal line returned (after " -> ")
#   wait_for_event PATTERN PID [TENTHS]
#                          waits until a journal line matches the extended
#                          regular expression PATTERN and prints the last such
#                          line; fails when process PID ends without one, or
#                          after TENTHS tenths of a second (default 200)
#   wait_for_exit PID TENTHS
#                          waits until process PID has ended; fails when it
#                          still runs after TENTHS tenths of a second

wine_path_of() { printf 'Z:%s' "$1" | tr '/' '\\'; }

# shellcheck disable=SC2154  # journal is the sourcing script's
events() { cut -d' ' -f2- "$journal" 2>/dev/null | tr -d '\r'; }

field() { sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"; }

result_of() { awk -F ' -> ' 'NF > 1 { split($2, words, " "); print words[1]; exit }' <<<"$1"; }

wait_for_event() {
  local pattern="$1" pid="$2" tenths="${3:-200}" line="" running _
  for _ in $(seq 1 "$tenths"); do
    # Whether it still ran before the look, so that a line written just
    # before the process ended is still found.
    running=0
    kill -0 "$pid" 2>/dev/null && running=1
    line="$(events | grep -E -- "$pattern" | tail -n 1 || true)"
    if [ -n "$line" ]; then printf '%s\n' "$line"; return 0; fi
    [ "$running" = 1 ] || return 1
    sleep 0.1
  done
  return 1
}

wait_for_exit() {
  local pid="$1" tenths="$2" _
  for _ in $(seq 1 "$tenths"); do
    kill -0 "$pid" 2>/dev/null || return 0
    sleep 0.1
  done
  ! kill -0 "$pid" 2>/dev/null
}
