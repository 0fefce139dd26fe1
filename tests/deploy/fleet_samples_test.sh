#!/usr/bin/env bash
# Usage: fleet_samples_test.sh FACTS SAMPLES
# The fleet samples (SAMPLES: samples/fleet) are what scripts/fleet-samples
# writes from the build's facts (FACTS: BUILD/facts/build_facts.sh), and
# what they write names only what the build writes: every key path, value
# name, code and registry view in them is checked against the facts, never
# against a second spelling here. The PowerShell scripts are read, not run
# (no PowerShell here); the package's product code is checked against the
# built package by the deployment test (install_test.sh).
set -euo pipefail
facts="$1"
samples="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# shellcheck source=/dev/null
source "$facts"
# shellcheck source=scripts/lib/package_codes.sh
source "$root/scripts/lib/package_codes.sh"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# 1. The checkout's samples follow the build.
made="$(mktemp -d)"
trap 'rm -rf "$made"' EXIT
"$root/scripts/fleet-samples" "$facts" "$made"
if ! diff -r "$made" "$samples" >"$made.diff" 2>&1; then
  fail "the samples in $samples are not what the build's facts give; write them anew with: scripts/fleet-samples $facts"
  cat "$made.diff" >&2
fi
rm -f "$made.diff"

# The status's value names and codes, as the build defines them.
value_names=()
codes=()
for fact in $(set | sed -n 's/^\(BREMTIDE_STATUS_VALUE_[A-Z_]*\)=.*/\1/p'); do value_names+=("${!fact}"); done
for fact in $(set | sed -n 's/^\(BREMTIDE_STATUS_CODE_[A-Z_]*\)=.*/\1/p'); do codes+=("${!fact}"); done
[ "${#value_names[@]}" -gt 0 ] && [ "${#codes[@]}" -gt 0 ] || { echo "FAIL: no status facts in $facts" >&2; exit 1; }
is_value_name() { local n; for n in "${value_names[@]}"; do [ "$n" = "$1" ] && return 0; done; return 1; }
is_code() { local c; for c in "${codes[@]}"; do [ "$c" = "$1" ] && return 0; done; return 1; }
check_key() {  # WHERE KEY: the status key, after its hive
  [ "$2" = "$BREMTIDE_STATUS_KEY" ] || fail "$1: key '$2', not the status key '$BREMTIDE_STATUS_KEY'"
}
check_value_name() { is_value_name "$2" || fail "$1: '$2' is no value of the status (${value_names[*]})"; }
check_code() { is_code "$2" || fail "$1: '$2' is no outcome code (${codes[*]})"; }
# Every code of the build, each once, in a list of "CODE: MEANING" lines
# (after PREFIX), with the build's meaning.
check_code_list() {  # WHERE PREFIX
  local code meaning fact listed
  for fact in $(set | sed -n 's/^BREMTIDE_STATUS_CODE_\([A-Z_]*\)=.*/\1/p'); do
    code="BREMTIDE_STATUS_CODE_$fact"
    meaning="BREMTIDE_STATUS_MEANING_$fact"
    listed="$(tr -d '\r' <"$1" | grep -c -F -x -- "$2${!code}: ${!meaning}" || true)"
    [ "$listed" = 1 ] || fail "$1: code ${!code} is listed $listed times with its meaning"
  done
}
# A JSON file's field, as Python's json module reads it: PATH is Python
# subscripts after the document ("['Rules'][0]['Operand']").
json_field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))$2)" "$1"; }

# 2. Intune: the Win32 app's detection, on the package's product code.
detection="$samples/intune-app-detection.json"
json_field "$detection" "" >/dev/null || fail "$detection: not JSON"
rule="['detectionRules'][0]"
[ "$(json_field "$detection" "$rule['@odata.type']")" = "#microsoft.graph.win32LobAppProductCodeDetection" ] ||
  fail "$detection: not a product code detection"
[ "$(json_field "$detection" "$rule['productCode']")" = "{$(product_code_for_version "$BREMTIDE_VERSION_TEXT")}" ] ||
  fail "$detection: not the product code of version $BREMTIDE_VERSION_TEXT"
[ "$(json_field "$detection" "$rule['productVersion']")" = "$BREMTIDE_VERSION_TEXT" ] ||
  fail "$detection: not version $BREMTIDE_VERSION_TEXT"
grep -q -i -e Status -e Outcome "$detection" && fail "$detection: a detection that reads the status, which no run has written right after the install"

# 3. Intune: custom compliance, its discovery script and its rules.
discovery="$samples/intune-compliance-discovery.ps1"
rules="$samples/intune-compliance-rules.json"
json_field "$rules" "" >/dev/null || fail "$rules: not JSON"
setting="$(json_field "$rules" "['Rules'][0]['SettingName']")"
grep -q "^\$hash = @{ $setting = \$code }\$" <(tr -d '\r' <"$discovery") ||
  fail "$discovery: does not return the setting $setting of $rules"
grep -q '^return $hash | ConvertTo-Json -Compress$' <(tr -d '\r' <"$discovery") || fail "$discovery: no compressed JSON at its end"
[ "$(json_field "$rules" "['Rules'][0]['Operator']")" = IsEquals ] || fail "$rules: not IsEquals"
[ "$(json_field "$rules" "['Rules'][0]['DataType']")" = Int64 ] || fail "$rules: not Int64"
[ "$(json_field "$rules" "['Rules'][0]['Operand']")" = "$BREMTIDE_STATUS_CODE_DONE" ] ||
  fail "$rules: 'calibrated' is not code $BREMTIDE_STATUS_CODE_DONE"
[ "$(json_field "$rules" "['Rules'][0]['RemediationStrings'][0]['Language']")" = en_US ] || fail "$rules: no en_US text"
# The PowerShell scripts: the status key, the outcome value and the view.
for script in "$discovery" "$samples/intune-remediation-detection.ps1"; do
  text="$(tr -d '\r' <"$script")"
  check_key "$script" "$(sed -n "s/^\$status = \$registry.OpenSubKey('\(.*\)')\$/\1/p" <<<"$text" | sed "s/''/'/g")"
  for name in $(grep -o "GetValue('[^']*')" <<<"$text" | sed "s/GetValue('\(.*\)')/\1/"); do check_value_name "$script" "$name"; done
  grep -q "GetValue('$BREMTIDE_STATUS_VALUE_OUTCOME')" <<<"$text" || fail "$script: does not read $BREMTIDE_STATUS_VALUE_OUTCOME"
  grep -q "RegistryView\]::Registry$BREMTIDE_STATUS_VIEW_BITS)" <<<"$text" ||
    fail "$script: does not open the $BREMTIDE_STATUS_VIEW_BITS-bit view"
done
# The remediation's detection: a meaning for every code, and no issue for 'calibrated' only.
remediation="$samples/intune-remediation-detection.ps1"
for fact in $(set | sed -n 's/^BREMTIDE_STATUS_CODE_\([A-Z_]*\)=.*/\1/p'); do
  code="BREMTIDE_STATUS_CODE_$fact"
  meaning="BREMTIDE_STATUS_MEANING_$fact"
  grep -q -F -x "    ${!code} = '$(sed "s/'/''/g" <<<"${!meaning}")'" <(tr -d '\r' <"$remediation") ||
    fail "$remediation: code ${!code} has not its meaning"
done
grep -q -x "if (\$code -eq $BREMTIDE_STATUS_CODE_DONE) { exit 0 }" <(tr -d '\r' <"$remediation") ||
  fail "$remediation: 'calibrated' is not the one code without an issue"
check_code_list "$discovery" "#   "

# 4. Configuration Manager: the values to enter, one "Name: value" a line.
item="$samples/configmgr-configuration-item.txt"
entry() { sed -n "s/^$1: //p" "$item" | tr -d '\r'; }
[ "$(entry Hive)" = HKEY_LOCAL_MACHINE ] || fail "$item: hive '$(entry Hive)'"
check_key "$item" "$(entry Key)"
check_value_name "$item" "$(entry 'Value name')"
expected_64="$([ "$BREMTIDE_STATUS_VIEW_BITS" = 64 ] && echo yes || echo no)"
[ "$(entry 'This registry value is associated with a 64-bit application')" = "$expected_64" ] ||
  fail "$item: the 64-bit switch does not name the $BREMTIDE_STATUS_VIEW_BITS-bit view"
item_rules="$(entry 'The setting must comply with the following rule')"
[ -n "$item_rules" ] || fail "$item: no compliance rule"
while read -r name _ code; do
  check_value_name "$item" "$name"
  check_code "$item" "${code##* }"
done <<<"$item_rules"
grep -q "Outcome Equals $BREMTIDE_STATUS_CODE_DONE\$" <<<"$item_rules" || fail "$item: 'calibrated' is not Outcome $BREMTIDE_STATUS_CODE_DONE"
grep -q "Outcome Not equal to $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT\$" <<<"$item_rules" ||
  fail "$item: 'needs a technician' is not Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT"
check_code_list "$item" ""

# 5. reg query, by hand: on this machine and on another one.
script="$samples/reg-query.cmd"
queries="$(tr -d '\r' <"$script" | grep -i '^reg query ')"
[ "$(wc -l <<<"$queries")" -ge 4 ] || fail "$script: fewer than four reg query lines"
grep -q '"\\\\MACHINE\\HKLM\\' <<<"$queries" || fail "$script: no query of another machine"
while read -r line; do
  key="$(sed -n 's/^reg query "\(\\\\MACHINE\\\)\{0,1\}HKLM\\\([^"]*\)".*/\2/p' <<<"$line")"
  check_key "$script: $line" "$key"
  name="$(sed -n 's/.* \/v \([^ ]*\).*/\1/p' <<<"$line")"
  [ -z "$name" ] || check_value_name "$script: $line" "$name"
  grep -q " /reg:$BREMTIDE_STATUS_VIEW_BITS\$" <<<"$line" || fail "$script: $line does not read the $BREMTIDE_STATUS_VIEW_BITS-bit view"
done <<<"$queries"
check_code_list "$script" "rem   "

# Which view each sample says the status is in.
for sample in "$discovery" "$remediation" "$item" "$script"; do
  grep -q "the $BREMTIDE_STATUS_VIEW_BITS-bit view" "$sample" || fail "$sample: does not say which view the status is in"
done

[ "$failures" -eq 0 ] || exit 1
echo "ok: the fleet samples follow the build's facts: the product code, the status key, its values, codes, meanings and view"
