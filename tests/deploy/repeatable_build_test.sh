#!/usr/bin/env bash
# Usage: repeatable_build_test.sh DIST
# A second release build of the same sources, in a checkout of another name
# and another build folder: scripts/package must give the same bytes of
# bremtide.exe, the zip and the .msi as the packages in DIST. The copy holds
# the checkout's files as they are now (tracked and new ones), and both
# builds take their file times from the same commit. Then the package's
# definition, a settings file and the program change in the copy, one after
# another, at the same version: the package code must change with each, the
# product code not.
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
package_code_of() { msiinfo suminfo "$1" | tr -d '\r' | sed -n 's/^Revision number (UUID): //p'; }
product_code_of() { msiinfo export "$1" Property | tr -d '\r' | awk '$1 == "ProductCode" { print $2 }'; }
msi="$(ls "$dist"/bremtide-*-win32.msi)"
[ -n "$(package_code_of "$msi")" ] || fail "no package code in $msi"
[ "$(package_code_of "$work/dist/$(basename "$msi")")" = "$(package_code_of "$msi")" ] || fail "the same inputs, another package code"

# One change after another in the copy, at the same version: each gives a
# package code of its own and keeps the product code.
change() {
  case "$1" in
  definition)
    sed -i 's|<Property Id="ARPHELPLINK" Value="\([^"]*\)"/>|<Property Id="ARPHELPLINK" Value="\1/help"/>|' \
      "$copy/packaging/bremtide.wxs"
    grep -q '/help"' "$copy/packaging/bremtide.wxs" ;;
  settings-file)
    printf '; changed\r\n' >>"$copy/samples/Touch.ini" ;;
  program)
    sed -i 's|VALUE "FileDescription", "|VALUE "FileDescription", "Changed: |' "$copy/app/bremtide.rc"
    grep -q 'Changed: ' "$copy/app/bremtide.rc" ;;
  esac
}
previous="$msi"
for what in definition settings-file program; do
  change "$what" || fail "the test could not change the $what"
  (cd "$copy" && SOURCE_DATE_EPOCH="$epoch" BREMTIDE_RELEASE_BUILD="$work/release" BREMTIDE_DIST="$work/$what" \
    scripts/package >"$work/$what.log" 2>&1) || fail "the build with a changed $what failed: $(tail -n 5 "$work/$what.log")"
  changed="$work/$what/$(basename "$msi")"
  [ "$(package_code_of "$changed")" != "$(package_code_of "$previous")" ] ||
    fail "a changed $what kept the package code $(package_code_of "$previous")"
  [ "$(product_code_of "$changed")" = "$(product_code_of "$msi")" ] || fail "a changed $what changed the product code"
  echo "ok (repeatable build): a changed $what gives another package code ($(package_code_of "$changed")), the same product code"
  previous="$changed"
done
echo "PASS (repeatable build)"
