#!/usr/bin/env bash
# Usage: signing_test.sh RELEASE_BUILD
# scripts/package with a throw-away self-signed certificate (made here, with
# openssl): osslsigncode verify accepts the signed bremtide.exe and .msi,
# and rejects each after one byte of it changed. RELEASE_BUILD is the
# release build scripts/package made already, so nothing is built again.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
release="$(realpath "$1")"
work="$(mktemp -d "${TMPDIR:-/tmp}/bremtide-signing.XXXXXX")"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL (signing): $*" >&2; exit 1; }

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Bremtide test signing" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
password="$(openssl rand -hex 16)"
# The password reaches openssl and the package script through the environment.
SIGN_TEST_PASSWORD="$password" openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" \
  -passout env:SIGN_TEST_PASSWORD -out "$work/sign.pfx"

BREMTIDE_RELEASE_BUILD="$release" BREMTIDE_DIST="$work/dist" BREMTIDE_SIGN_PFX="$work/sign.pfx" \
  BREMTIDE_SIGN_PASSWORD="$password" "$root/scripts/package" >"$work/package.log" 2>&1 ||
  fail "scripts/package with a certificate failed: $(tail -n 5 "$work/package.log")"
grep -q "^signed: bremtide.exe$" "$work/package.log" || fail "bremtide.exe was not signed"
! grep -qF "$password" "$work/package.log" || fail "the password is in scripts/package's output"
(cd "$work" && unzip -q dist/bremtide-*-win32.zip)
exe="$(echo "$work"/bremtide-*-win32/bremtide.exe)"
msi="$(echo "$work"/dist/bremtide-*-win32.msi)"
# The zip's checksums are those of the signed program.
(cd "$(dirname "$exe")" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the signed files"

verify() { osslsigncode verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; }
# Flips the bits of one byte inside what the signature covers: for the
# program a byte of its code, for the package one of the cabinet it embeds.
change_one_byte() {
  local file="$1" at="$2" byte
  byte="$(od -An -tu1 -j "$at" -N 1 "$file" | tr -d ' ')"
  printf "$(printf '\\%03o' $((byte ^ 0xFF)))" | dd of="$file" bs=1 seek="$at" conv=notrunc status=none
}
for file in "$exe" "$msi"; do
  what="$(basename "$file")"
  verify "$file" || fail "$what: the signature does not verify: $(cat "$work/verify.log")"
  cp "$file" "$work/changed"
  case "$file" in
  *.exe) at=$((0x1000 + 64)) ;;
  *.msi) at=$(($(grep -obUa MSCF "$file" | head -n 1 | cut -d: -f1) + 200)) ;;
  esac
  change_one_byte "$work/changed" "$at"
  ! cmp -s "$file" "$work/changed" || fail "$what: the byte did not change"
  ! verify "$work/changed" || fail "$what: verifies after a byte changed"
  echo "ok (signing): $what verifies signed, and fails after byte $at changed"
done
echo "PASS (signing)"
