#!/usr/bin/env bash
# Usage: touch_run.sh CASE BREMTIDE_EXE
# A whole run of bremtide.exe under Wine with real X input: xdotool touches
# the calibration window's targets (their places come from the stand-in
# driver's journal) and the test then checks the journal and the record file.
# Runs inside scripts/with-wine (WINEPREFIX and DISPLAY set).
# CASE: four_touches | misclick_and_bounce | escape_then_second
# TOUCH_RUN_SHOW_JOURNAL=1 prints the journal of a passing run too.
set -euo pipefail

case_name="$1"
exe="$(realpath "$2")"
: "${WINEPREFIX:?run inside scripts/with-wine}" "${DISPLAY:?run inside scripts/with-wine}"

work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-touch.XXXXXX")"
record="$WINEPREFIX/drive_c/windows/qlCalData.txt"
saved_record=""
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$record"
  if [ -n "$saved_record" ]; then mv "$saved_record" "$record"; fi
  rm -rf "$work"
}
trap cleanup EXIT
if [ -f "$record" ]; then
  saved_record="$work/saved-record"
  cp "$record" "$saved_record"
fi
rm -f "$record"

# shellcheck source=scripts/lib/journal.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/journal.sh"
journal="$work/journal.txt"
fail() { echo "FAIL ($case_name): $*" >&2; echo "--- journal" >&2; cat "$journal" >&2 2>/dev/null || true; exit 1; }

# Prints the last journal line like the pattern, once there is one.
wait_for() { wait_for_event "$1" "$pid" || fail "no journal line like '$1'"; }

# Touches target n of the calibration of handle h where the journal shows it;
# then waits until the window moved on (next target, or the end).
touch_target() {
  local h="$1" n="$2" line root
  line="$(wait_for "^@Target h=$h n=$n ")"
  root="$(field "$line" root)"
  xdotool mousemove "${root%,*}" "${root#*,}" click 1
  wait_for "^@Touch h=$h n=$n " >/dev/null
  sleep 0.3   # presses closer than this count as one bouncing touch
}

start_run() {
  printf '%s' "$1" > "$work/scenario.ini"
  export VQLSIM_SCENARIO VQLSIM_JOURNAL
  VQLSIM_SCENARIO="$(wine_path_of "$work/scenario.ini")"
  VQLSIM_JOURNAL="$(wine_path_of "$journal")"
  (cd "$work" && exec wine "$exe" </dev/null >"$work/wine.log" 2>&1) &
  pid=$!
  timeout 30 xdotool search --sync --onlyvisible --name "4-point calibration" >/dev/null ||
    fail "no calibration window visible to xdotool"
}

end_run() {
  local status=0
  wait_for_exit "$pid" 300 || fail "bremtide.exe did not end"
  wait "$pid" || status=$?
  pid=""
  [ "$status" -eq 0 ] || fail "exit code $status"
}

handle_of() { result_of "$(events | grep -m 1 "^DrvOpen path=$1 ")"; }

hex_of_file() { od -An -tx1 -v "$1" | tr -d ' \n'; }
int_at() { od -An -t d4 -j "$2" -N 4 "$1" | tr -d ' '; }
double_at() { od -An -t f8 -j "$2" -N 8 "$1" | tr -d ' '; }
near() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(d <= t) }'; }

# The record is the block and table the driver delivered last, and that
# delivery is the fit of the calibration of handle h: its raw points are the
# ones the journal shows for the touches, and its table names controller n.
check_record_of() {
  local h="$1" n="$2" block table k raw x y
  [ -f "$record" ] || fail "no record file"
  [ "$(stat -c %s "$record")" -eq 264 ] || fail "record is $(stat -c %s "$record") bytes, not 264"
  block="$(events | grep '^DrvGetCalBlock ' | tail -n 1)"
  table="$(events | grep '^DrvGetCalTable ' | tail -n 1)"
  [ "$(field "$block" h)" = "$h" ] || fail "the last block delivered is not handle $h's"
  [ "$(hex_of_file "$record")" = "$(field "$block" data)$(field "$table" data)" ] ||
    fail "record differs from the last block and table delivered"
  for k in 1 2 3 4; do
    raw="$(field "$(events | grep -E "^@Touch h=$h n=$k " | tail -n 1)" raw)"
    x="$(int_at "$record" $(( (k - 1) * 8 )))"
    y="$(int_at "$record" $(( (k - 1) * 8 + 4 )))"
    [ "$x,$y" = "$raw" ] || fail "record point $k is $x,$y; the touch read $raw"
  done
  [ "$(head -c 36 "$record" | tail -c 4)" = "SC4P" ] || fail "no table signature"
  [ "$(int_at "$record" $((32 + 192)))" = "$n" ] || fail "the table is not controller $n's"
}

case "$case_name" in
four_touches)
  # Raw = 500 + 10 * x, 700 + 20 * y, with x and y measured from the mapped
  # area's top-left corner (left, top): the fit must give back
  # screen x = raw / 10 - 50 + left, screen y = raw / 20 - 35 + top.
  start_run "[Scenario]
Controllers=1
[Controller1]
Path=dev1
Mode=manual
Completion=inline
RawScaleX=10
RawScaleY=20
RawOffsetX=500
RawOffsetY=700
"
  h="$(handle_of dev1)"
  for n in 1 2 3 4; do touch_target "$h" "$n"; done
  end_run
  done_line="$(events | grep "^@CalDone h=$h ")"
  [ "$(field "$done_line" status)" = 0 ] && [ "$(field "$done_line" result)" = 1 ] || fail "not calibrated: $done_line"
  check_record_of "$h" 1
  map="$(field "$(events | grep "^DrvSetSettings h=$h " | tail -n 1)" map)"
  IFS=, read -r left top _ <<<"$map"
  expected=(0.1 0 $((left - 50)) 0 0.05 $((top - 35)))
  for i in 0 1 2 3 4 5; do
    got="$(double_at "$record" $((32 + 8 + 8 * i)))"
    near "$got" "${expected[$i]}" 1e-6 || fail "coefficient $i is $got, not ${expected[$i]}"
  done
  near "$(double_at "$record" $((32 + 88)))" 0 1e-6 || fail "touched exactly, yet a residual"
  ;;

misclick_and_bounce)
  # A press in the middle of the screen is far from the first target and is
  # ignored; a double click on the second target counts once.
  start_run "[Scenario]
Controllers=1
[Controller1]
Path=dev1
Mode=manual
Completion=posted
"
  h="$(handle_of dev1)"
  wait_for "^@Target h=$h n=1 " >/dev/null
  xdotool mousemove 960 540 click 1
  wait_for "^@Misclick h=$h n=1 " >/dev/null
  sleep 0.3
  touch_target "$h" 1
  line="$(wait_for "^@Target h=$h n=2 ")"
  root="$(field "$line" root)"
  xdotool mousemove "${root%,*}" "${root#*,}" click --repeat 2 --delay 60 1
  wait_for "^@Repeat h=$h n=3 " >/dev/null
  sleep 0.3
  touch_target "$h" 3
  touch_target "$h" 4
  end_run
  [ "$(events | grep -c "^@Touch h=$h ")" -eq 4 ] || fail "not four touches"
  [ "$(events | grep -c "^@Misclick h=$h ")" -eq 1 ] || fail "not one misclick"
  first="$(events | grep "^@Touch h=$h n=1 ")"
  [ "$(field "$first" x),$(field "$first" y)" = "240,135" ] || fail "the misclick was taken as the first point"
  check_record_of "$h" 1
  [ "$(int_at "$record" $((32 + 184)))" = 1 ] || fail "table counts $(int_at "$record" $((32 + 184))) misclicks"
  [ "$(int_at "$record" $((32 + 188)))" = 1 ] || fail "table counts $(int_at "$record" $((32 + 188))) repeats"
  ;;

escape_then_second)
  # Escape ends the first controller's calibration (its window on a worker
  # thread); the second is calibrated and its data is the record.
  start_run "[Scenario]
Controllers=2
[Controller1]
Path=dev1
Mode=manual
Completion=worker
[Controller2]
Path=dev2
Mode=manual
Completion=posted
RawScaleX=12
RawOffsetX=300
SwapAxes=1
"
  h1="$(handle_of dev1)"
  h2="$(handle_of dev2)"
  wait_for "^@Target h=$h1 n=1 " >/dev/null
  touch_target "$h1" 1
  xdotool key Escape
  done1="$(wait_for "^@CalDone h=$h1 ")"
  [ "$(field "$done1" status)" = 2 ] || fail "Escape did not cancel: $done1"
  for n in 1 2 3 4; do touch_target "$h2" "$n"; done
  end_run
  done2="$(events | grep "^@CalDone h=$h2 ")"
  [ "$(field "$done2" status)" = 0 ] || fail "the second controller was not calibrated: $done2"
  [ "$(events | grep -c '^DrvGetCalTable ')" -eq 1 ] || fail "a record was written for the cancelled calibration"
  check_record_of "$h2" 2
  ;;

*)
  echo "unknown case $case_name" >&2
  exit 2
  ;;
esac
[ -n "${TOUCH_RUN_SHOW_JOURNAL:-}" ] && cat "$journal"
echo "PASS ($case_name)"
