#!/usr/bin/env bash
# Usage: page_samples.sh [--update]
# The samples in the pages come from real runs: this runs the demo (the
# stand-in's built-in machine) and then a run that does not do the job (a
# controller that ends without success, one dropped at discovery), and
# compares what they print, their run log and their status in the registry
# with the sample blocks of README.md, docs/run-log.md and docs/fleet.md.
# A sample block follows a line `<!-- sample: NAME -->`. Time stamps, the
# run's duration, the user's name and the checkout's folder are set aside
# before the comparison; the folders the runs used are written as the demo's
# own (BUILD/demo, BUILD/wineprefix). With --update, the blocks are replaced
# by this run's output instead.
# Runs inside scripts/with-wine (WINEPREFIX and DISPLAY set, BREMTIDE_BUILD
# the build):
#   BREMTIDE_FRESH_PREFIX=1 scripts/with-wine bash tests/docs/page_samples.sh --update
set -euo pipefail
: "${WINEPREFIX:?run inside scripts/with-wine}" "${BREMTIDE_BUILD:?the build folder}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(cd "$BREMTIDE_BUILD" && pwd)"
update=0
[ "${1:-}" != --update ] || update=1
# shellcheck source=scripts/lib/journal.sh
source "$root/scripts/lib/journal.sh"
# shellcheck source=scripts/lib/one_run.sh
source "$root/scripts/lib/one_run.sh"
load_build_facts "$build"

work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-samples.XXXXXX")"
trap 'rm -rf "$work"' EXIT
made="$work/made"
mkdir -p "$made"

# A run's text with the folders of this run written as the demo's own.
as_the_demo() {
  local demo="$work/demo" prefix="$WINEPREFIX"
  sed -e "s|$demo|/…/build/demo|g" -e "s|$(wine_path_of "$demo" | sed 's/\\/\\\\/g')|Z:\\\\…\\\\build\\\\demo|g" \
    -e "s|$prefix|/…/build/wineprefix|g" \
    -e "s|$build|/…/build|g" -e "s|$(wine_path_of "$build" | sed 's/\\/\\\\/g')|Z:\\\\…\\\\build|g"
}

# What may differ from one real run to the next, set aside.
normalised() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}/TIME/g' \
    -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z/TIME/g' \
    -e 's/ after [0-9.]+ s$/ after N s/' -e 's/\b(process|pid) [0-9]+/\1 N/g' \
    -e 's/Bremtide-[0-9]{8}-[0-9]{6}\.[0-9]{3}Z-pid[0-9]+\.log/Bremtide-TIME-pidN.log/g' \
    -e 's/\\users\\[^\\]+\\/\\users\\USER\\/g' -e 's|/users/[^/]+/|/users/USER/|g'
}

# 1. The demo, as scripts/demo runs it.
bash "$root/scripts/demo" --inside "$build" "$work/demo" >"$work/demo.out" 2>&1 || true
sed -n '/^== Summary$/,$p' "$work/demo.out" | as_the_demo >"$made/demo-summary"
find_run_log  # the demo's, which its status names
log="$(winepath -u "$(run_log_path)" 2>/dev/null || true)"
[ -f "$log" ] && tr -d '\r' <"$log" | as_the_demo >"$made/demo-log"
status_query | sed '/^$/d' | as_the_demo >"$made/demo-status"

# 2. A run that does not do the job: one controller calibrated, one whose
# calibration is cancelled, one that does not open.
mkdir -p "$work/not-done"
cp "$root"/samples/*.ini "$root"/samples/*.txt "$root"/samples/*.bmp "$work/not-done"/
printf '%s\n' '[Scenario]' 'Controllers=3' '[Controller1]' '[Controller2]' 'Ending=cancel' \
  '[Controller3]' 'Open=-1' >"$work/not-done/scenario.ini"
journal="$work/not-done/journal.txt"
export VQLSIM_JOURNAL VQLSIM_SCENARIO
VQLSIM_JOURNAL="$(wine_path_of "$journal")"
VQLSIM_SCENARIO="$(wine_path_of "$work/not-done/scenario.ini")"
unset VQLSIM_MODE
set_run_once_value
clear_status
start_run "$build" "$work/not-done"
end_run 1200
status_query | sed '/^$/d' | as_the_demo >"$made/not-done-status"

# The block after `<!-- sample: NAME -->` in PAGE.
block_of() {
  awk -v name="$2" '
    $0 == "<!-- sample: " name " -->" { found = 1; next }
    found == 1 && /^```/ { found = 2; next }
    found == 2 && /^```/ { exit }
    found == 2 { print }' "$1"
}

# PAGE with the block of NAME replaced by FILE.
replace_block() {
  awk -v name="$2" -v file="$3" '
    $0 == "<!-- sample: " name " -->" { print; found = 1; next }
    found == 1 && /^```/ { print; while ((getline line < file) > 0) print line; found = 2; next }
    found == 2 && /^```/ { print; found = 0; next }
    found == 2 { next }
    { print }' "$1" >"$1.new"
  mv "$1.new" "$1"
}

failed=0
for sample in README.md:demo-summary docs/run-log.md:demo-log docs/fleet.md:demo-status docs/fleet.md:not-done-status; do
  page="${sample%%:*}"
  name="${sample#*:}"
  if [ ! -s "$made/$name" ]; then
    echo "FAIL: the runs made no $name (the demo's output follows)"
    cat "$work/demo.out"
    failed=1
    continue
  fi
  if [ "$update" = 1 ]; then
    grep -qxF "<!-- sample: $name -->" "$root/$page" || { echo "FAIL: $page has no sample $name"; failed=1; continue; }
    replace_block "$root/$page" "$name" "$made/$name"
    echo "updated: $page, $name"
  elif ! diff -u <(block_of "$root/$page" "$name" | normalised) <(normalised <"$made/$name") >"$work/diff"; then
    echo "FAIL: the sample $name in $page is not what a run gives now (- the page, + this run):"
    cat "$work/diff"
    failed=1
  else
    echo "PASS: $page, $name"
  fi
done
if [ "$failed" != 0 ] && [ "$update" = 0 ]; then
  echo "To take this run's output into the pages: BREMTIDE_BUILD=$build BREMTIDE_FRESH_PREFIX=1 $root/scripts/with-wine bash $root/tests/docs/page_samples.sh --update"
fi
exit "$failed"
