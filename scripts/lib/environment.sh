# shellcheck shell=sh
# What every script of the project agrees on, in one place: how a folder
# given in the environment is resolved, and the environment of a Wine run.
# POSIX sh, so that the build's wine-run (CTest's emulator) sources it too.
#   absolute_folder PATH   PATH made absolute; a relative one counts from the
#                          caller's folder, whichever folder the script then
#                          works in (the folder need not exist yet)
#   build_folder ROOT      BREMTIDE_BUILD, or ROOT/build, made absolute
#   wine_environment PREFIX [ARCH]
#                          exports what a Wine run needs: the private prefix
#                          (never ~/.wine), its architecture (win32, the
#                          default, or win64), no debug output, and neither
#                          .NET nor the HTML engine, which a prefix would
#                          otherwise offer to download

absolute_folder() {
  realpath -m -- "$1"
}

build_folder() {
  absolute_folder "${BREMTIDE_BUILD:-$1/build}"
}

wine_environment() {
  export WINEPREFIX="$1"
  export WINEARCH="${2:-win32}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
