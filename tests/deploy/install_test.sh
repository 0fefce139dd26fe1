#!/usr/bin/env bash
# Usage: install_test.sh PACKAGE NEWER_PACKAGE TEST_BIN
# The Windows Installer package as a fleet tool runs it, under Wine, in the
# prefix of the scripts/with-wine this runs in (a fresh one, 32-bit or
# 64-bit): the package's tables, a silent install with NORUNONCE=1, =0 and
# without it, repairs, a run of the installed program at logon (with and
# without the driver library) and the events of its outcomes, a newer package
# over it (and the older one refused over the newer), and a silent uninstall.
# NEWER_PACKAGE is the same package with a higher version; TEST_BIN the test
# build's bin folder, with the stand-in vqlutility.dll and utility_stand_in.exe.
set -euo pipefail

msi="$(realpath "$1")"
newer_msi="$(realpath "$2")"
bin="$(realpath "$3")"
standin="$bin/vqlutility.dll"
: "${WINEPREFIX:?run inside scripts/with-wine}"
arch="${WINEARCH:-win32}"

work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-install.XXXXXX")"
first_pid=""
utility_pid=""
cleanup() {
  local pid
  for pid in "$first_pid" "$utility_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid" 2>/dev/null || true; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/lib/journal.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/journal.sh"
journal="$work/journal.txt"

fail() { echo "FAIL ($arch): $*" >&2; exit 1; }
pass() { echo "ok ($arch): $*"; }

# A 32-bit package on 64-bit Windows goes to the 32-bit program files folder.
case "$arch" in
win64) programs="Program Files (x86)" ;;
*) programs="Program Files" ;;
esac
install_dir="$WINEPREFIX/drive_c/$programs/Corvanel/Bremtide"
# Where every account's run keeps its log.
log_folder="$WINEPREFIX/drive_c/ProgramData/Bremtide/Logs"
tries_folder="$WINEPREFIX/drive_c/ProgramData/Bremtide/Tries"
program_win="C:\\$programs\\Corvanel\\Bremtide\\bremtide.exe"
record="$WINEPREFIX/drive_c/windows/qlCalData.txt"
# Spelt here, not taken from the program or the package: where Windows looks
# for the run-once value and the event source, and the vendor's settings key,
# are contracts with the outside that a wrong spelling in either must not pass.
run_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Run'
source_key='HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application\Bremtide'
settings_key='HKLM\SOFTWARE\Corvanel'
tool_key='HKLM\SOFTWARE\Corvanel\Bremtide'
status_key='HKLM\SOFTWARE\Corvanel\Bremtide\Status'
uninstall_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall'
installed_files=(bremtide.exe touch_e.ini Touch.ini profile.txt Logo.bmp Logo1.bmp)
fleet_samples="$(dirname "${BASH_SOURCE[0]}")/../../samples/fleet"

# The data of value NAME of KEY, in the registry view VIEW (32 or 64; none:
# the 32-bit program's own); fails when there is none.
reg_value() {
  wine reg query "$1" /v "$2" ${3:+/reg:$3} 2>/dev/null | tr -d '\r' |
    sed -n "s/^ *$2 \{1,\}REG_[A-Z_]* \{1,\}//p" | grep .
}
key_exists() { wine reg query "$1" ${2:+/reg:$2} >/dev/null 2>&1; }

# msiexec, silent, as a fleet tool starts it; its log's end for a failure.
run_msiexec() { wine msiexec "$@" /qn /l*v "$(wine_path_of "$work/msiexec.log")" </dev/null >/dev/null 2>&1; }
msiexec_log() { tail -n 15 "$work/msiexec.log" 2>/dev/null | tr -d '\r\000'; }

product_code_of() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductCode" { print $2 }'; }
version_of() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductVersion" { print $2 }'; }

# The products this package's upgrade code shows in the list of installed
# programs, as "CODE VERSION" lines, from whichever view holds the list.
installed_products() {
  local view code
  for view in 32 64; do
    for code in "$(product_code_of "$msi")" "$(product_code_of "$newer_msi")"; do
      reg_value "$uninstall_key\\$code" DisplayVersion "$view" | sed "s/^/$code /" || true
    done
  done | sort -u
}

expect_installed_files() {
  local f
  for f in "${installed_files[@]}"; do
    [ -f "$install_dir/$f" ] || fail "$1: $f is not in $install_dir"
  done
  [ ! -e "$install_dir/vqlutility.dll" ] || fail "$1: the package holds a driver library"
  [ -d "$log_folder" ] || fail "$1: the package made no log folder $log_folder"
  [ -d "$tries_folder" ] || fail "$1: the package made no folder for the accounts' tries $tries_folder"
}

expect_event_source() {
  [ "$(reg_value "$source_key" EventMessageFile)" = "$program_win" ] ||
    fail "$1: the event source's message file is not $program_win: $(reg_value "$source_key" EventMessageFile || true)"
  [ "$(reg_value "$source_key" TypesSupported)" = 0x7 ] || fail "$1: TypesSupported is not 7"
}

# On 64-bit Windows the value goes to the 32-bit view of the Run key, which
# the logon runs as well; the 64-bit view stays as it was.
expect_run_once_value() {
  [ "$(reg_value "$run_key" BremtideOnce 32)" = "\"$program_win\"" ] ||
    fail "$1: BremtideOnce is not \"$program_win\" in the 32-bit view: $(reg_value "$run_key" BremtideOnce 32 || true)"
  if [ "$arch" = win64 ]; then
    ! reg_value "$run_key" BremtideOnce 64 >/dev/null || fail "$1: BremtideOnce in the 64-bit view too"
  fi
}
expect_no_run_once_value() {
  local view
  for view in 32 64; do
    ! reg_value "$run_key" BremtideOnce "$view" >/dev/null || fail "$1: BremtideOnce in the $view-bit view"
  done
}

expect_uninstalled() {
  [ ! -e "$install_dir" ] || fail "$1: $install_dir is still there: $(ls "$install_dir")"
  [ ! -e "$(dirname "$install_dir")" ] || fail "$1: the empty Corvanel folder is still there"
  # Left with the runs' logs in it, gone when it is empty.
  if [ -z "$(ls -A "$log_folder" 2>/dev/null)$(ls -A "$tries_folder" 2>/dev/null)" ]; then
    [ ! -e "$(dirname "$log_folder")" ] || fail "$1: the empty machine folder $(dirname "$log_folder") is still there"
  fi
  ! key_exists "$source_key" || fail "$1: the event source is still registered"
  expect_no_run_once_value "$1"
  [ -z "$(installed_products)" ] || fail "$1: still installed: $(installed_products)"
}

# The last run's outcome code in the status key (its 32-bit view), as a
# fleet's rule reads it: "0x1" and so on.
expect_status() {
  [ "$(reg_value "$status_key" Outcome 32)" = "$2" ] ||
    fail "$1: the status's outcome is '$(reg_value "$status_key" Outcome 32 || true)', not $2"
}

# The event of a run from its Wine trace (WINEDEBUG=+eventlog): a line
# "ID TYPE" (the ID as Event Viewer shows it, the type's number), then one
# line per insert. Wine prints the event's type and ID in the fixme line of
# ReportEventW, and each insert on a line of its own.
event_of() {
  local line
  line="$(grep -m 1 'ReportEventW (' "$1" || true)"
  [ -n "$line" ] || return 0
  sed -n 's/.*ReportEventW ([^,]*,0x\([0-9a-f]*\),0x[0-9a-f]*,0x\([0-9a-f]*\),.*/\2 \1/p' <<<"$line" |
    while read -r id type; do echo "$((0x$id & 0xFFFF)) $((0x$type))"; done
  sed -n 's/.*:eventlog:ReportEventW L"\(.*\)"$/\1/p' "$1" | sed 's/\\\\/\\/g'
}
expect_event() {  # TRACE WHAT ID TYPE: 4 information, 2 warning
  local got
  got="$(event_of "$1" | sed -n 1p)"
  [ "$got" = "$3 $4" ] || fail "$2: event '$got', not '$3 $4'; the trace:
$(grep -i event "$1")"
}
insert_of() { event_of "$1" | sed -n "$(($2 + 1))p"; }

# Runs the installed program as the logon does: its own folder is not the
# current one, and the stand-in driver library lies beside it. Its event
# goes to TRACE.
run_program() {
  local scenario="$1" trace="$2" exe="${3:-$install_dir/bremtide.exe}"
  printf '%s' "$scenario" > "$work/scenario.ini"
  mkdir -p "$work/logon"
  (cd "$work/logon" &&
    VQLSIM_SCENARIO="$(wine_path_of "$work/scenario.ini")" VQLSIM_JOURNAL="$(wine_path_of "$journal")" \
      WINEDEBUG=-all,+eventlog,fixme+advapi exec wine "$exe" </dev/null >/dev/null 2>"$trace")
}
two_controllers="[Scenario]
Controllers=2
[Controller1]
Path=dev1
[Controller2]
Path=dev2
"
cancelled="[Scenario]
Controllers=1
[Controller1]
Path=dev1
Ending=cancel
"
lost_end="[Scenario]
Controllers=1
[Controller1]
Path=dev1
Ending=stay
StayMs=300
"

# A repair as a fleet tool starts it (REINSTALL=ALL is what msiexec /f sets;
# Wine's msiexec /f itself fails with a package or a product code). The
# settings file removed first shows that the repair did run.
repair() {
  local package="${2:-$msi}"
  rm -f "$install_dir/Touch.ini"
  run_msiexec /i "$(wine_path_of "$package")" REINSTALL=ALL REINSTALLMODE=omus || fail "$1: the repair failed: $(msiexec_log)"
  [ -f "$install_dir/Touch.ini" ] || fail "$1: the repair did not restore Touch.ini"
  expect_no_run_once_value "$1: after the repair"
}

# --- The package's tables: bremtide.exe a versioned file (no hash); NORUNONCE
# a secure property; Add/Remove Programs without "Change".
file_row="$(msiinfo export "$msi" File | tr -d '\r' | awk -F'\t' '$1 == "bremtide.exe"')"
[ "$(cut -f5 <<<"$file_row")" = 1.0.0.0 ] || fail "bremtide.exe's version in the File table: '$(cut -f5 <<<"$file_row")'"
! msiinfo export "$msi" MsiFileHash | tr -d '\r' | grep -q '^bremtide\.exe' || fail "bremtide.exe has a file hash"
msiinfo export "$msi" Property | tr -d '\r' | grep -Eq '^SecureCustomProperties	(.*;)?NORUNONCE(;|$)' ||
  fail "NORUNONCE is not a secure property"
msiinfo export "$msi" Property | tr -d '\r' | grep -Eq '^SecureCustomProperties	(.*;)?TRIES(;|$)' ||
  fail "TRIES is not a secure property"
# The run-once value's feature: not advertised (8), not absent in a user interface (16).
feature_row="$(msiinfo export "$msi" Feature | tr -d '\r' | awk -F'\t' '$1 == "RunOnceAtLogon"')"
[ "$(cut -f8 <<<"$feature_row")" = 24 ] || fail "the RunOnceAtLogon feature's attributes: '$(cut -f8 <<<"$feature_row")'"
pass "the File table versions bremtide.exe (1.0.0.0, no hash); NORUNONCE and TRIES are secure; RunOnceAtLogon's attributes are 24"

# --- The fleet sample of an Intune Win32 app's detection names this package:
# its product code and version (Intune detects right after the install, on
# what Windows Installer registers then).
detection_sample="$fleet_samples/intune-app-detection.json"
detection_field() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["detectionRules"][0][sys.argv[2]])' \
    "$detection_sample" "$1"
}
sample_code="$(detection_field productCode)"
[ "$sample_code" = "$(product_code_of "$msi")" ] ||
  fail "the detection sample's product code $sample_code is not the package's $(product_code_of "$msi")"
[ "$(detection_field productVersion)" = "$(version_of "$msi")" ] ||
  fail "the detection sample's version $(detection_field productVersion) is not the package's $(version_of "$msi")"
pass "the Intune app detection sample names the package's product code $sample_code and version $(version_of "$msi")"

# --- Installed with NORUNONCE=1: everything but the run-once value, and a
# repair does not add it.
! key_exists "$settings_key" 32 || fail "the fresh prefix has the settings key already"
run_msiexec /i "$(wine_path_of "$msi")" NORUNONCE=1 || fail "install with NORUNONCE=1 failed: $(msiexec_log)"
expect_installed_files "NORUNONCE=1"
expect_event_source "NORUNONCE=1"
grep -q "^$sample_code $(version_of "$msi")\$" <<<"$(installed_products)" ||
  fail "the detection sample's product code is not installed: $(installed_products)"
expect_no_run_once_value "NORUNONCE=1"
repair "NORUNONCE=1"
run_msiexec /x "$(wine_path_of "$msi")" || fail "uninstall after NORUNONCE=1 failed: $(msiexec_log)"
expect_uninstalled "uninstall after NORUNONCE=1"
pass "NORUNONCE=1 installs the files and the event source, and no run-once value; a repair adds none"

# --- NORUNONCE takes exactly 1: 0 writes the value as no NORUNONCE does.
run_msiexec /i "$(wine_path_of "$msi")" NORUNONCE=0 || fail "install with NORUNONCE=0 failed: $(msiexec_log)"
expect_run_once_value "NORUNONCE=0"
run_msiexec /x "$(wine_path_of "$msi")" || fail "uninstall after NORUNONCE=0 failed: $(msiexec_log)"
expect_uninstalled "uninstall after NORUNONCE=0"
pass "NORUNONCE=0 writes the run-once value: only exactly 1 leaves it out"

# --- TRIES: the number of tries allowed, written to TriesAllowed; arming
# starts the count afresh. With TRIES=1 a run that does not do the job is the
# last: it removes the value anyway, and its warning says what was never done.
run_msiexec /i "$(wine_path_of "$msi")" TRIES=1 || fail "install with TRIES=1 failed: $(msiexec_log)"
[ "$(reg_value "$tool_key" TriesAllowed 32)" = 0x1 ] || fail "TRIES=1: TriesAllowed $(reg_value "$tool_key" TriesAllowed 32 || true)"
[ "$(reg_value "$tool_key" TriesUsed 32)" = 0x0 ] || fail "TRIES=1: TriesUsed $(reg_value "$tool_key" TriesUsed 32 || true)"
cp "$standin" "$install_dir/"
run_program "$cancelled" "$work/spent.trace" || fail "the run with TRIES=1 ended with $?"
expect_event "$work/spent.trace" "the one try allowed, not done" 1005 2
case "$(insert_of "$work/spent.trace" 3)" in
"removed anyway: this run was try 1 of 1 allowed, the last; never done: a calibration ended without success") ;;
*) fail "run-once value with TRIES=1: $(insert_of "$work/spent.trace" 3)" ;;
esac
expect_no_run_once_value "after the one try allowed"
rm "$install_dir/vqlutility.dll"
run_msiexec /x "$(wine_path_of "$msi")" || fail "uninstall after TRIES=1 failed: $(msiexec_log)"
expect_uninstalled "uninstall after TRIES=1"
! reg_value "$tool_key" TriesAllowed 32 >/dev/null || fail "uninstall left TriesAllowed"
run_msiexec /i "$(wine_path_of "$msi")" TRIES=0 || fail "install with TRIES=0 failed: $(msiexec_log)"
[ "$(reg_value "$tool_key" TriesAllowed 32)" = 0x0 ] || fail "TRIES=0: TriesAllowed $(reg_value "$tool_key" TriesAllowed 32 || true)"
run_msiexec /x "$(wine_path_of "$msi")" || fail "uninstall after TRIES=0 failed: $(msiexec_log)"
pass "TRIES=1 and TRIES=0 are written to TriesAllowed (TriesUsed 0); with one try, a run not done removes the value: event 1005"

# --- TRIES takes a whole number from 0 to 100, written plainly; anything
# else fails the install, with the reason in the installer's log, and leaves
# nothing installed. 100, the most, is taken.
for tries in abc " 2" "" 99999999999 -1 101 "1|2" "3 "; do
  ! run_msiexec /i "$(wine_path_of "$msi")" "TRIES=$tries" || fail "TRIES='$tries' was installed"
  grep -aqF "BremtideTriesRefused = Bremtide: TRIES=$tries is not a whole number from 0 to 100 (digits only; 0: until the job is done). Nothing was installed." "$work/msiexec.log" ||
    fail "TRIES='$tries': the installer's log does not say why: $(msiexec_log)"
  expect_uninstalled "TRIES='$tries'"
  ! reg_value "$tool_key" TriesAllowed 32 >/dev/null || fail "TRIES='$tries': TriesAllowed was written"
done
run_msiexec /i "$(wine_path_of "$msi")" TRIES=100 || fail "install with TRIES=100 failed: $(msiexec_log)"
[ "$(reg_value "$tool_key" TriesAllowed 32)" = 0x64 ] || fail "TRIES=100: TriesAllowed $(reg_value "$tool_key" TriesAllowed 32 || true)"
run_msiexec /x "$(wine_path_of "$msi")" TRIES=abc || fail "an uninstall given TRIES=abc failed: $(msiexec_log)"
expect_uninstalled "uninstall after TRIES=100"
pass "TRIES takes 0 to 100 only: a word, a blank, an empty text, a sign, a number too large or a bar fail the install, the log says why, nothing is installed"

# --- Installed: the files, the run-once value and the event source; nothing
# of the settings, which are the driver's.
run_msiexec /i "$(wine_path_of "$msi")" || fail "install failed: $(msiexec_log)"
expect_installed_files "install"
expect_event_source "install"
expect_run_once_value "install"
[ "$(reg_value "$tool_key" TriesAllowed 32)" = 0x3 ] || fail "install: TriesAllowed $(reg_value "$tool_key" TriesAllowed 32 || true)"
[ "$(reg_value "$tool_key" TriesUsed 32)" = 0x0 ] || fail "install: TriesUsed $(reg_value "$tool_key" TriesUsed 32 || true)"
[ "$(installed_products)" = "$(product_code_of "$msi") $(version_of "$msi")" ] ||
  fail "install: the installed programs list '$(installed_products)'"
code="$(product_code_of "$msi")"
view=32
reg_value "$uninstall_key\\$code" DisplayVersion 32 >/dev/null || view=64
[ "$(reg_value "$uninstall_key\\$code" NoModify "$view")" = 0x1 ] || fail "Add/Remove Programs offers Change"
[ "$(reg_value "$uninstall_key\\$code" HelpLink "$view")" = http://www.corvanel.example ] || fail "no help link"
[ "$(reg_value "$uninstall_key\\$code" URLInfoAbout "$view")" = http://www.corvanel.example ] || fail "no about link"
[ "$(reg_value "$uninstall_key\\$code" InstallLocation "$view" | sed 's/\\$//')" = "C:\\$programs\\Corvanel\\Bremtide" ] ||
  fail "install location: '$(reg_value "$uninstall_key\\$code" InstallLocation "$view" || true)'"
pass "install puts the files into $programs, the run-once value and the event source; Add/Remove Programs: no Change, links, location"

# --- Without the driver library (the driver package not installed yet) the
# program still starts: it says why in its log and its warning that it waits,
# keeps the value, spends no try and ends with exit code 0.
rm -f "$record"
run_program "$two_controllers" "$work/missing.trace" || fail "the run without the driver library ended with $?"
expect_event "$work/missing.trace" "a run without the driver library" 1009 2
case "$(insert_of "$work/missing.trace" 3)" in
"kept, so the next logon runs Bremtide again: the driver library vqlutility.dll cannot be loaded (error 126)"*) ;;
*) fail "run-once value without the driver library: $(insert_of "$work/missing.trace" 3)" ;;
esac
expect_run_once_value "after a run without the driver library"
[ ! -e "$record" ] || fail "a record without the driver library"
expect_status "a run without the driver library" 0xa
[ "$(reg_value "$tool_key" TriesUsed 32)" = 0x0 ] || fail "a run without the driver library spent a try"
pass "without the driver library: exit code 0, event 1009, warning, with the reason; the value kept, no try spent; status 10"

# --- The run at logon calibrates both controllers, removes the value and
# writes its event: information, every count, the record, the log.
cp "$standin" "$install_dir/"
rm -f "$record"
run_program "$two_controllers" "$work/done.trace" || fail "the installed program's run failed"
[ "$(events | grep -c '^@CalDone .*status=0 ')" -eq 2 ] || fail "not two calibrations: $(events | grep '^@CalDone' || true)"
[ "$(stat -c %s "$record" 2>/dev/null || echo none)" = 264 ] || fail "no 264-byte record after the run"
expect_no_run_once_value "after the run"
key_exists "$settings_key" 32 || fail "the run did not make its settings key"
expect_event "$work/done.trace" "a run that calibrated both" 1000 4
case "$(insert_of "$work/done.trace" 1)" in "2 found, 2 asked, "*) ;; *) fail "counts: $(insert_of "$work/done.trace" 1)" ;; esac
case "$(insert_of "$work/done.trace" 2)" in 'C:\Windows\qlCalData.txt '*) ;; *) fail "record: $(insert_of "$work/done.trace" 2)" ;; esac
[ "$(insert_of "$work/done.trace" 3)" = removed ] || fail "run-once value: $(insert_of "$work/done.trace" 3)"
log_win="$(insert_of "$work/done.trace" 4)"
log_unix="$WINEPREFIX/drive_c/$(sed 's/^C:\\//; s/\\/\//g' <<<"$log_win")"
grep -q 'exit code 0' "$log_unix" 2>/dev/null || fail "the event names the run log $log_win, which is not this run's"
expect_status "a run that calibrated both" 0x1
[ "$(reg_value "$status_key" RunLog 32)" = "$log_win" ] || fail "the status names another run log than the event"
# The fleet samples' reg query lines of this machine, as a technician types them.
tr -d '\r' <"$fleet_samples/reg-query.cmd" | grep '^reg query "HKLM' | while read -r line; do
  key="$(sed -n 's/^reg query "\([^"]*\)".*/\1/p' <<<"$line")"
  read -r -a switches <<<"${line#*\" }"
  printed="$(wine reg query "$key" "${switches[@]}" 2>&1 | tr -d '\r')"
  grep -q '^ *Outcome  *REG_DWORD  *0x1$' <<<"$printed" || fail "the sample's $line prints:
$printed"
done
pass "the installed program, started from another folder, calibrates, removes the value; event 1000, information; status 1, as the samples' reg query lines show"

# --- A run that keeps the value (its calibration is never reported, and is
# given up), and a second start while it runs: a warning that says why, and
# an information event that the second start did nothing.
wine reg add "$run_key" /v BremtideOnce /t REG_SZ /d "\"$program_win\"" /f /reg:32 >/dev/null 2>&1
: > "$journal"
printf '%s' "$lost_end" > "$work/scenario.ini"
(cd "$work/logon" &&
  VQLSIM_SCENARIO="$(wine_path_of "$work/scenario.ini")" VQLSIM_JOURNAL="$(wine_path_of "$journal")" \
    WINEDEBUG=-all,+eventlog,fixme+advapi exec wine "$install_dir/bremtide.exe" </dev/null >/dev/null 2>"$work/kept.trace") &
first_pid=$!
wait_for_event '^@CalWindow ' "$first_pid" >/dev/null || fail "the first run did not start its calibration"
run_program "$lost_end" "$work/second.trace" || fail "the second start failed"
expect_event "$work/second.trace" "a second start" 1003 4
[ -z "$(insert_of "$work/second.trace" 1)" ] || fail "the second start's event has inserts"
wait_for_exit "$first_pid" 300 || fail "the run whose calibration lost its end did not end"
first_pid=""
expect_event "$work/kept.trace" "a run that gave its calibration up" 1001 2
case "$(insert_of "$work/kept.trace" 3)" in "kept, so the next logon runs Bremtide again: "?*) ;;
*) fail "run-once value: $(insert_of "$work/kept.trace" 3)" ;; esac
expect_run_once_value "after a run that kept it"
expect_status "a run that gave its calibration up" 0x2
pass "a run that keeps the value: event 1001, warning, with the reason, status 2; a second start: event 1003, information"

# --- Beside the vendor's running utility the run ends at once, calls no
# driver, keeps the value, and its event says so.
magic=$((0x5EED1234))
wine "$bin/utility_stand_in.exe" "$magic" 60 </dev/null >"$work/utility.out" 2>/dev/null &
utility_pid=$!
for _ in $(seq 1 100); do [ -s "$work/utility.out" ] && break; sleep 0.1; done
window="$(tr -d '\r\n' <"$work/utility.out")"
[ -n "$window" ] || fail "the utility's stand-in shows no window"
wine reg add "$settings_key" /v Window /t REG_DWORD /d "$window" /f /reg:32 >/dev/null 2>&1
wine reg add "$settings_key" /v MagicNo /t REG_DWORD /d "$magic" /f /reg:32 >/dev/null 2>&1
: > "$journal"
run_program "$two_controllers" "$work/utility.trace" || fail "the run beside the utility failed"
kill "$utility_pid" 2>/dev/null || true
wait "$utility_pid" 2>/dev/null || true
utility_pid=""
wine reg add "$settings_key" /v MagicNo /t REG_DWORD /d 0 /f /reg:32 >/dev/null 2>&1
expect_event "$work/utility.trace" "a run beside the vendor's utility" 1002 4
case "$(insert_of "$work/utility.trace" 1)" in 'C:\ProgramData\Bremtide\Logs\Bremtide-'*'.log') ;;
*) fail "run log: $(insert_of "$work/utility.trace" 1)" ;; esac
[ -z "$(events)" ] || fail "the run beside the utility called the driver: $(events | head -n 3)"
expect_run_once_value "after a run beside the utility"
expect_status "a run beside the utility" 0x6
pass "beside the vendor's running utility: no driver call, the value kept; event 1002, information; status 6"

# --- A newer package replaces the older one, and the older one refuses to
# go over the newer.
cp "$install_dir/bremtide.exe" "$standin" "$work/"
rm "$install_dir/vqlutility.dll"  # the test's, which the package never had
run_msiexec /i "$(wine_path_of "$newer_msi")" || fail "the newer package did not install over the older one: $(msiexec_log)"
[ "$(installed_products)" = "$(product_code_of "$newer_msi") $(version_of "$newer_msi")" ] ||
  fail "after the upgrade the installed programs list '$(installed_products)'"
expect_installed_files "upgrade"
expect_event_source "upgrade"
expect_run_once_value "upgrade"
! run_msiexec /i "$(wine_path_of "$msi")" || fail "the older package installed over the newer one"
[ "$(installed_products)" = "$(product_code_of "$newer_msi") $(version_of "$newer_msi")" ] ||
  fail "after the refused downgrade the installed programs list '$(installed_products)'"
pass "the newer package replaces the older ($(version_of "$msi") -> $(version_of "$newer_msi")); the older refuses to go over it"

# --- A repair (of the upgraded product) after a run that removed the value
# keeps it away: the job is done; and it leaves the last run's status as it
# is. (The upgrade's removal of the older product keeps the status on
# Windows, where UPGRADINGPRODUCTCODE is set; Wine's installer removes the
# older product without it, so the status is not looked at after it here.)
cp "$work/vqlutility.dll" "$install_dir/"
run_program "$two_controllers" "$work/upgraded.trace" || fail "the upgraded program's run failed"
rm "$install_dir/vqlutility.dll"
expect_no_run_once_value "after the upgraded program's run"
expect_status "the upgraded program's run" 0x1
status_end="$(reg_value "$status_key" EndedAt 32)"
repair "a repair after the run" "$newer_msi"
expect_status "after the repair" 0x1
[ "$(reg_value "$status_key" EndedAt 32)" = "$status_end" ] || fail "the repair changed the last run's status"
pass "a repair after the run restores the files, does not write the run-once value, and leaves the status"

# --- Uninstall by product code, as a fleet tool does: what the package put
# there goes; the record and the settings stay.
run_msiexec /x "$(product_code_of "$newer_msi")" || fail "uninstall failed: $(msiexec_log)"
expect_uninstalled "uninstall"
[ -f "$record" ] || fail "uninstall removed the record"
key_exists "$settings_key" 32 || fail "uninstall removed the settings key"
! key_exists "$status_key" 32 || fail "uninstall left the last run's status"
! key_exists "$tool_key" 32 || fail "uninstall left the tool's key: $(wine reg query "$tool_key" /s /reg:32 2>/dev/null | tr -d '\r' || true)"
if [ "$arch" = win64 ]; then
  ! key_exists 'HKLM\SOFTWARE\Wow6432Node\Corvanel\Bremtide' 64 || fail "uninstall left the tool's key in Wow6432Node"
fi
[ -n "$(ls "$log_folder"/Bremtide-*.log 2>/dev/null)" ] || fail "uninstall removed the runs' logs"
pass "uninstall removes the files, the event source, the run-once value, the last run's status and the tool's key; the record, settings and the runs' logs stay"

# --- Without a registered event source the run writes no event, and its
# log says so.
run_program "$two_controllers" "$work/unregistered.trace" "$work/bremtide.exe" || fail "the run without an event source failed"
! grep -q 'ReportEventA' "$work/unregistered.trace" || fail "an event without a registered source"
# Its own log: the newest, beside the earlier runs'.
log_unix="$(find "$log_folder" -maxdepth 1 -name 'Bremtide-*.log' | sort | tail -n 1)"
grep -q 'event 1000 skipped: no event source Bremtide is registered' "$log_unix" ||
  fail "the run log does not say that the event was skipped: $(tail -n 5 "$log_unix")"
pass "without a registered event source: no event, and the run log says so"

# --- A new install leaves the last run's status (that program's, copied by
# hand) until the next run replaces it; its uninstall removes it.
expect_status "the run of the program copied by hand" 0x1
status_end="$(reg_value "$status_key" EndedAt 32)"
run_msiexec /i "$(wine_path_of "$msi")" || fail "the new install failed: $(msiexec_log)"
[ "$(reg_value "$status_key" EndedAt 32)" = "$status_end" ] || fail "the new install changed the last run's status"
run_msiexec /x "$(wine_path_of "$msi")" || fail "its uninstall failed: $(msiexec_log)"
! key_exists "$status_key" 32 || fail "the uninstall left the last run's status"
! key_exists "$tool_key" 32 || fail "the uninstall left the tool's key"
pass "a new install leaves the last run's status; its uninstall removes it and the tool's key"
echo "PASS ($arch)"
