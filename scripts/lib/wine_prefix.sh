# shellcheck shell=bash
# The build's template prefixes and the prefixes made from them, for
# scripts/with-wine. A template is made once per build and architecture
# (wineboot takes seconds and about 600 MB, 1.3 GB for win64); every other
# prefix starts as a copy of it.
#   prefix_settings XRANDR   the settings every prefix runs with: no crash
#                            dialog, no window manager, no visual theme, and
#                            UseXRandR (Y or N: N for an xrandr monitor list);
#                            each `wine reg` starts the prefix's server, so
#                            stop it afterwards (wineserver -k)
#   with_template BUILD ARCH CMD...
#                            runs CMD with TEMPLATE set to the build's template
#                            of ARCH (win32 or win64), made first when it is
#                            missing or Wine changed since; under the
#                            template's lock, which the one that makes it
#                            holds alone
#   copy_linked TEMPLATE PREFIX
#                            a prefix for one run in the empty folder PREFIX, in
#                            a tenth of a second and about 60 MB: the files of
#                            Wine's system folders (its programs and libraries,
#                            which nothing of ours writes) are hard links to the
#                            template's, every other file a copy of its own
#   files_written_through PREFIX STAMP
#                            prints the linked files of PREFIX written since
#                            the file STAMP was made: a write there changed the
#                            template and every prefix made from it
#   prefix_processes PREFIX  the ids of the processes that run in PREFIX: every
#                            Wine process carries its WINEPREFIX
#   remove_machines BUILD    stops the processes of every prefix left in BUILD's
#                            machines folder and removes them: what is left of
#                            a test that CTest killed at its time limit
#   forget_template BUILD ARCH
#                            removes the template, so that the next run makes
#                            it afresh

template_path() {
  case "$2" in
  win64) printf '%s/wineprefix64-template' "$1" ;;
  *) printf '%s/wineprefix-template' "$1" ;;
  esac
}

prefix_settings() {
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v UseXRandR /t REG_SZ /d "$1" /f >/dev/null 2>&1
  # Xvfb runs no window manager; a managed window would wait two seconds for
  # one on every DestroyWindow.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
  # The visual theme only dresses window frames and buttons, none of which the
  # tool or the stand-in's calibration window has; loading it costs every
  # process about 10 ms at its first display call.
  wine reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager' /v ThemeActive /t REG_SZ /d 0 /f >/dev/null 2>&1
}

# What a template must say it is made of: these settings (the number goes up
# when they change) and Wine's own mark, the time of wine.inf, which Wine
# writes into every prefix it updates.
wine_inf_time() {
  stat -c %Y "$(dirname "$(command -v wine)")/../share/wine/wine.inf" 2>/dev/null
}

template_recipe() {
  printf 'settings 1, wine.inf %s\n' "$(wine_inf_time)"
}

# A prefix whose mark is not wine.inf's time is updated at its next start,
# which would write through the links of every copy.
template_is_current() {
  [ -f "$1/system.reg" ] && [ "$(cat "$1/.bremtide-template" 2>/dev/null)" = "$(template_recipe)" ] &&
    [ "$(tr -d '\r\n' <"$1/.update-timestamp" 2>/dev/null)" = "$(wine_inf_time)" ]
}

# Made in a folder of its own and renamed when whole; WINEPREFIX and WINEARCH
# are the caller's, so they are saved and set back.
make_template() {
  local template="$1" arch="$2" new="$1.new.$$" saved_prefix="${WINEPREFIX:-}" saved_arch="${WINEARCH:-}"
  # Also what a run killed while it made one left (the lock went with it).
  rm -rf "$template".new.*
  export WINEPREFIX="$new" WINEARCH="$arch"
  wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  prefix_settings Y
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  export WINEPREFIX="$saved_prefix" WINEARCH="$saved_arch"
  [ -f "$new/system.reg" ] || { rm -rf "$new"; echo "with-wine: wineboot made no $arch prefix" >&2; return 1; }
  template_recipe >"$new/.bremtide-template"
  rm -rf "$template"
  mv -T "$new" "$template"
}

with_template() {
  local build="$1" arch="$2" lock status=0
  shift 2
  TEMPLATE="$(template_path "$build" "$arch")"
  exec {lock}>"$TEMPLATE.lock"
  flock -x "$lock"
  template_is_current "$TEMPLATE" || make_template "$TEMPLATE" "$arch" || status=$?
  # Others may copy it at the same time; none may make it meanwhile.
  [ "$status" -ne 0 ] || { flock -s "$lock" && "$@"; } || status=$?
  exec {lock}>&-
  return "$status"
}

forget_template() {
  local template lock
  template="$(template_path "$1" "$2")"
  exec {lock}>"$template.lock"
  flock -x "$lock"
  rm -rf "$template"
  exec {lock}>&-
}

system_folders=(./drive_c/windows/system32 ./drive_c/windows/syswow64)

copy_linked() {
  local template="$1" prefix
  prefix="$(realpath "$2")"
  cp -a --link "$template/." "$prefix/"
  (cd "$template" &&
    find . \( -path "${system_folders[0]}" -o -path "${system_folders[1]}" \) -prune -o -type f -print0 |
    xargs -0 cp -a --parents --remove-destination -t "$prefix")
}

files_written_through() {
  local prefix="$1" stamp="$2" folder
  for folder in "${system_folders[@]}"; do
    [ -d "$prefix/${folder#./}" ] || continue
    find "$prefix/${folder#./}" -type f -links +1 -newer "$stamp" -print
  done
}

prefix_processes() {
  grep -lsxzF "WINEPREFIX=$1" /proc/[0-9]*/environ | cut -d/ -f3
}

remove_machines() {
  local prefix pids
  for prefix in "$1"/machines/*; do
    [ -d "$prefix" ] || continue
    pids="$(prefix_processes "$prefix")"
    # shellcheck disable=SC2086  # one id a word
    [ -z "$pids" ] || kill -KILL $pids 2>/dev/null || true
    rm -rf "$prefix"
  done
}
