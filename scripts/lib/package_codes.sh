# shellcheck shell=bash
# The Windows Installer package's codes, for scripts/package and the fleet
# samples that name them (scripts/fleet-samples):
#   uuid_of TEXT           a GUID made from TEXT alone (SHA-256, in the form
#                          of a name-based GUID), in capitals, without braces
#   product_code_for_version VERSION  the package's product code: one per version, so
#                          that a fleet tool's detection rule names one release

uuid_of() {
  local h
  h="$(printf '%s' "$1" | sha256sum | cut -c1-32)"
  printf '%s-%s-5%s-%x%s-%s' "${h:0:8}" "${h:8:4}" "${h:13:3}" $(((0x${h:16:1} & 3) | 8)) "${h:17:3}" "${h:20:12}" |
    tr a-f A-F
}

product_code_for_version() { uuid_of "Bremtide product $1"; }
