#!/usr/bin/env bash
# Usage: event_texts.sh CODE_PAGE_RUN_TEST
# The event's texts as the event log receives them: Wine's event log keeps
# nothing, but with WINEDEBUG=+eventlog it traces each insert of ReportEventW
# (L"...", a character above 127 as a backslash and four hex digits) to
# standard error. The test program's runs (a Japanese and a Cyrillic run-log
# folder, under code page 932) print the lines to look for; this looks for
# each in the trace. Runs inside scripts/with-wine.
set -euo pipefail
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
WINEDEBUG=-all,+eventlog wine "$1" --gtest_filter=CodePageRun.EventTextsAreUtf16WhateverTheCodePage \
  >"$out" 2>"$err" || { cat "$out" "$err"; exit 1; }
found=0
while IFS= read -r line; do
  expected="${line#expected trace: }"
  if ! grep -qF -- "$expected" "$err"; then
    echo "FAIL: not in the event log's trace: $expected"
    grep -F 'ReportEventW' "$err" || true
    exit 1
  fi
  found=$((found + 1))
done < <(tr -d '\r' <"$out" | grep '^expected trace: ')
[ "$found" -ge 2 ] || { echo "FAIL: only $found lines to look for"; cat "$out"; exit 1; }
echo "ok: $found event texts traced as UTF-16, a Japanese and a Cyrillic path exactly"
