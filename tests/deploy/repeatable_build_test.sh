#!/usr/bin/env bash
# Usage: repeatable_build_test.sh DIST
# A second release build of the same sources, in a checkout of another name
# and another build folder: scripts/package must give the same bytes of
# bremtide.exe, the zip and the .msi as the packages in DIST. The copy holds
# the checkout's files as they are now (tracked and new ones), and both
# builds take their file times from the same commit.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
dist="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-repeat.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (repeatable build): $*" >&2; exit 1; }

copy="$work/another-checkout"
mkdir "$copy"
(cd "$root" && git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy")
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct)}"
(cd "$copy" && SOURCE_DATE_EPOCH="$epoch" BREMTIDE_RELEASE_BUILD="$work/release" BREMTIDE_DIST="$work/dist" \
  scripts/package >"$work/package.log" 2>&1) || fail "the second build failed: $(tail -n 5 "$work/package.log")"

for package in "$dist"/bremtide-*-win32.zip "$dist"/bremtide-*-win32.msi; do
  name="$(basename "$package")"
  if [ "${name%.zip}" != "$name" ]; then
    (cd "$work" && mkdir -p first second && unzip -q -o -d first "$package" && unzip -q -o -d second "dist/$name")
    cmp "$work"/first/*/bremtide.exe "$work"/second/*/bremtide.exe || fail "bremtide.exe differs"
    echo "ok (repeatable build): bremtide.exe $(sha256sum < "$work"/first/*/bremtide.exe | cut -c1-16)..."
  fi
  [ -f "$work/dist/$name" ] || fail "the second build made no $name"
  cmp "$package" "$work/dist/$name" || fail "$name differs"
  echo "ok (repeatable build): $name $(sha256sum < "$package" | cut -c1-16)..."
done
echo "PASS (repeatable build)"
