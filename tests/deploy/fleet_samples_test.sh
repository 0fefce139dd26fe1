#!/usr/bin/env bash
# Usage: fleet_samples_test.sh FACTS SAMPLES
# The fleet samples (SAMPLES: samples/fleet) name only what the build writes:
# every key path, value name, code and registry view in them is checked
# against the build's facts (FACTS: BUILD/facts/build_facts.sh), never
# against a second spelling here.
set -euo pipefail
facts="$1"
samples="$2"
# shellcheck source=/dev/null
source "$facts"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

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

# Intune: the JSON of a registry detection rule as Graph takes it.
json="$samples/intune-detection-rule.json"
# A field's text (quoted) or word (true, a number), JSON's \\ made one backslash.
field() {
  sed -n -e "s/^ *\"$1\": *\"\([^\"]*\)\",\{0,1\}$/\1/p" -e "s/^ *\"$1\": *\([^\", ]*\),\{0,1\}$/\1/p" "$json" |
    sed 's/\\\\/\\/g'
}
[ "$(field '@odata.type')" = "#microsoft.graph.win32LobAppRegistryDetection" ] || fail "$json: not a registry detection"
key_path="$(field keyPath)"
case "$key_path" in
HKEY_LOCAL_MACHINE\\*) check_key "$json" "${key_path#HKEY_LOCAL_MACHINE\\}" ;;
*) fail "$json: keyPath '$key_path' is not under HKEY_LOCAL_MACHINE" ;;
esac
check_value_name "$json" "$(field valueName)"
[ "$(field detectionType)" = integer ] || fail "$json: the outcome is compared as '$(field detectionType)', not integer"
check_code "$json" "$(field detectionValue)"
[ "$(field detectionValue)" = "$BREMTIDE_STATUS_CODE_DONE" ] || fail "$json: 'calibrated' is not code $BREMTIDE_STATUS_CODE_DONE"
expected_32="$([ "$BREMTIDE_STATUS_VIEW_BITS" = 32 ] && echo true || echo false)"
[ "$(field check32BitOn64System)" = "$expected_32" ] ||
  fail "$json: check32BitOn64System '$(field check32BitOn64System)', the status is in the $BREMTIDE_STATUS_VIEW_BITS-bit view"

# Configuration Manager: the values to enter, one "Name: value" a line.
item="$samples/configmgr-configuration-item.txt"
entry() { sed -n "s/^$1: //p" "$item" | tr -d '\r'; }
[ "$(entry Hive)" = HKEY_LOCAL_MACHINE ] || fail "$item: hive '$(entry Hive)'"
check_key "$item" "$(entry Key)"
check_value_name "$item" "$(entry 'Value name')"
expected_64="$([ "$BREMTIDE_STATUS_VIEW_BITS" = 64 ] && echo yes || echo no)"
[ "$(entry 'This registry value is associated with a 64-bit application')" = "$expected_64" ] ||
  fail "$item: the 64-bit switch does not name the $BREMTIDE_STATUS_VIEW_BITS-bit view"
rules="$(entry 'The setting must comply with the following rule')"
[ -n "$rules" ] || fail "$item: no compliance rule"
while read -r name _ code; do
  check_value_name "$item" "$name"
  check_code "$item" "${code##* }"
done <<<"$rules"
grep -q "Outcome Equals $BREMTIDE_STATUS_CODE_DONE\$" <<<"$rules" || fail "$item: 'calibrated' is not Outcome $BREMTIDE_STATUS_CODE_DONE"
grep -q "Outcome Not equal to $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT\$" <<<"$rules" ||
  fail "$item: 'needs a technician' is not Outcome $BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT"

# reg query, by hand: on this machine and on another one.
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
# Each code the comments name is one of the table.
for code in $(tr -d '\r' <"$script" | grep -i '^rem' | grep -o '[0-9]\+:' | tr -d :); do check_code "$script" "$code"; done

[ "$failures" -eq 0 ] || exit 1
echo "ok: the fleet samples name the status key, its values, codes and view as the build writes them"
