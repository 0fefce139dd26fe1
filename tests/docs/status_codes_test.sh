#!/usr/bin/env bash
# Usage: status_codes_test.sh ROOT BUILD
# The fleet page's table of outcome codes says what the build says: a row for
# every code of the build's facts, beginning with the code's meaning as the
# status's OutcomeText gives it (the page may add to it, and writes value
# names as code), and no row for a code the build does not have.
set -euo pipefail
root="$1"
# shellcheck source=/dev/null
source "$2/facts/build_facts.sh"
page="$root/docs/fleet.md"

# The table's rows, "CODE<TAB>MEANING", back quotes dropped.
rows="$(awk -F ' [|] ' '
  /^\| code \| meaning \|/ { inside = 1; next }
  inside && /^\| ---/ { next }
  inside && !/^\|/ { exit }
  inside { code = $1; sub(/^\| */, "", code); gsub(/`/, "", $2); print code "\t" $2 }' "$page")"
[ -n "$rows" ] || { echo "FAIL: $page has no table of outcome codes (| code | meaning | ...)"; exit 1; }

failed=0
codes=""
while IFS='=' read -r name _; do
  code="${!name}"
  meaning_name="BREMTIDE_STATUS_MEANING_${name#BREMTIDE_STATUS_CODE_}"
  meaning="${!meaning_name:-}"
  codes="$codes $code"
  row="$(awk -F '\t' -v code="$code" '$1 == code { print $2 }' <<<"$rows")"
  if [ -z "$row" ]; then
    echo "FAIL: no row for code $code ($name) in $page"
    failed=1
  elif [ "${row#"$meaning"}" = "$row" ]; then
    printf 'FAIL: code %s (%s): the page says\n  %s\nwhere the build says\n  %s\n' "$code" "$name" "$row" "$meaning"
    failed=1
  fi
done < <(set | grep -E '^BREMTIDE_STATUS_CODE_[A-Z_]+=' || true)
while IFS=$'\t' read -r code _; do
  [[ " $codes " == *" $code "* ]] || { echo "FAIL: $page has a row for code $code, which the build does not have"; failed=1; }
done <<<"$rows"
[ "$failed" = 0 ] && echo "PASS: the fleet page's table has every outcome code with its meaning"
exit "$failed"
