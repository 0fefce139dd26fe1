#!/usr/bin/env bash
# Usage: tests/deploy/run.sh BUILD RELEASE_BUILD DIST
# The deployment tests, after scripts/package made DIST from RELEASE_BUILD:
# the Windows Installer package in a fresh 32-bit and a fresh 64-bit prefix
# (install_test.sh, with BUILD's stand-ins of the driver library and the
# vendor's utility), signing
# (signing_test.sh) and a second build of the same sources
# (repeatable_build_test.sh). scripts/test runs them; by hand, after
# scripts/package and a build of the tests in build/:
#   tests/deploy/run.sh build build-release dist
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
release="$(realpath "$2")"
dist="$(realpath "$3")"
work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-deploy.XXXXXX")"
trap 'rm -rf "$work"' EXIT

msi="$(ls "$dist"/bremtide-*-win32.msi)"
[ "$(wc -l <<<"$msi")" -eq 1 ] || { echo "deploy: not one package in $dist: $msi" >&2; exit 1; }
# The same package one patch version higher, for the upgrade.
version="$(msiinfo export "$msi" Property | tr -d '\r' | awk '$1 == "ProductVersion" { print $2 }')"
newer_version="$(awk -F. -v OFS=. '{ $3 = $3 + 1; print }' <<<"$version")"
BREMTIDE_RELEASE_BUILD="$release" BREMTIDE_DIST="$work/newer" BREMTIDE_MSI_VERSION="$newer_version" \
  "$root/scripts/package" >"$work/newer.log" 2>&1 || { cat "$work/newer.log" >&2; exit 1; }
newer_msi="$work/newer/bremtide-$newer_version-win32.msi"

# The two prefixes at once, each with its own display; each starts afresh.
status=0
pids=()
for arch in win32 win64; do
  prefix="$build/wineprefix-deploy"
  [ "$arch" = win32 ] || prefix="${prefix}64"
  rm -rf "$prefix"
  BREMTIDE_BUILD="$build" BREMTIDE_WINEARCH="$arch" BREMTIDE_WINEPREFIX="$prefix" BREMTIDE_USE_DISPLAY=0 \
    "$root/scripts/with-wine" bash "$here/install_test.sh" "$msi" "$newer_msi" "$build/bin" \
    >"$work/$arch.log" 2>&1 &
  pids+=($!)
done
for i in 0 1; do wait "${pids[$i]}" || status=1; done
cat "$work/win32.log" "$work/win64.log"
bash "$here/signing_test.sh" "$release" || status=1
bash "$here/repeatable_build_test.sh" "$dist" || status=1
exit "$status"
