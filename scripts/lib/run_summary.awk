# What a run of bremtide.exe concluded, read from its run log (Bremtide.log)
# alone: the monitors and the desktop bounds as the run saw them (Windows
# coordinates), each controller with what became of it, the run's own counts
# and why the run-once value stays. For the demo and scripts/run-scenario:
#   awk -f run_summary.awk [-v journal=FILE] LOG
# With the stand-in driver's journal, a controller calibrated and recorded
# also shows how far the stand-in's fit was off.
#
# Each controller ends as one of: calibrated and recorded; calibrated but not
# recorded; not calibrated; given up; passed over; dropped at discovery; not
# asking; or not started (the run ended before it). A line about a controller
# names its handle; an end that names no controller of the list belongs to
# the calibration under way, and a late or repeated end of a controller whose
# calibration is no longer under way changes nothing (as the run takes it).

function remember(i, what) {
  state[i] = what
}

# The controller of handle h, or 0.
function by_handle(h) {
  return (h in index_of) ? index_of[h] : 0
}

# The handle after "handle " in the text.
function handle_in(text,   rest) {
  if (!match(text, /handle -?[0-9]+/)) return ""
  rest = substr(text, RSTART + 7, RLENGTH - 7)
  return rest + 0
}

# The text after the first occurrence of `mark`.
function after(text, mark,   at) {
  at = index(text, mark)
  return at ? substr(text, at + length(mark)) : ""
}

function area(rect,   p) {
  split(rect, p, ",")
  return (p[3] - p[1]) " x " (p[4] - p[2])
}

BEGIN {
  count = 0
  under_way = 0
  if (journal != "") {
    while ((getline line < journal) > 0) {
      sub(/\r$/, "", line)
      if (line ~ / @Fit h=/ && match(line, / h=-?[0-9]+/)) {
        h = substr(line, RSTART + 3, RLENGTH - 3) + 0
        if (match(line, / maxResidual=[^ ]+/)) fit[h] = substr(line, RSTART + 13, RLENGTH - 13)
      }
    }
    close(journal)
  }
}

{
  sub(/\r$/, "")
  text = $0
  sub(/^[0-9][0-9-]* [0-9][0-9:.]* /, "", text)
}

text ~ /^monitor [0-9]+: / {
  monitors++
  line = after(text, ": ")
  rect = line
  sub(/ \(work area.*/, "", rect)
  sub(/^.* /, "", rect)
  monitor_line[monitors] = line
  monitor_area[monitors] = area(rect)
  next
}
text ~ /^desktop bounds / {
  desktop = after(text, "desktop bounds ")
  next
}
text ~ /^no mapping written: / { no_mapping = after(text, "no mapping written: "); next }
text ~ /^mapping written: handle / { mapped++; next }

text ~ /^controller found: handle / {
  h = handle_in(text)
  i = ++count
  handle[i] = h
  index_of[h] = i
  path[i] = after(text, ", path ")
  if (text ~ /, does not ask for calibration /) {
    request = after(text, "(request ")
    sub(/\).*/, "", request)
    remember(i, "not asking (request " request ")")
  } else {
    remember(i, "not started: the run ended before its calibration")
    asks[i] = 1
  }
  next
}
text ~ /^controller dropped: / {
  i = ++count
  path[i] = after(text, ", path ")
  why = after(text, "controller dropped: ")
  sub(/, path .*/, "", why)
  remember(i, "dropped at discovery: " why)
  next
}
text ~ /^calibration not asked for: handle / {
  i = by_handle(handle_in(text))
  if (i) {
    request = after(text, "(request ")
    sub(/\).*/, "", request)
    remember(i, "not asking (request " request ")")
    asks[i] = 0
  }
  next
}
text ~ /^busy: handle / {
  i = by_handle(handle_in(text))
  if (i) was_busy[i] = 1
  next
}
text ~ /^passed over: handle / {
  i = by_handle(handle_in(text))
  if (i) remember(i, "passed over: busy when the run's time for busy controllers was spent")
  next
}
text ~ /the controllers not started yet are passed over/ {
  for (i = 1; i <= count; i++)
    if (asks[i] && state[i] ~ /^not started/) remember(i, "passed over: a calibration window stayed open")
  next
}
text ~ /^calibration started: handle / {
  i = by_handle(handle_in(text))
  if (i) {
    remember(i, "not calibrated: started, and no end was seen")
    under_way = i
  }
  next
}
# An end: the controller it names when that one's calibration is under way;
# otherwise the calibration under way, which an unnamed end never calibrates.
text ~ /^calibration ended: handle / {
  i = by_handle(handle_in(text))
  if (i == 0 || i != under_way) {
    if (under_way && i == 0 && text !~ /: calibrated$/) {
      remember(under_way, "not calibrated: " after(text, "calibration ended: "))
      ended[under_way] = 1
    }
    next
  }
  ended[i] = 1
  if (text ~ /: calibrated$/) {
    remember(i, "calibrated, and no record line followed")
  } else {
    how = after(text, ", status ")
    sub(/: not calibrated$/, "", how)
    remember(i, "not calibrated (status " how ")")
  }
  next
}
text ~ /^calibration ended without a completion record/ {
  if (under_way) {
    remember(under_way, "not calibrated: its end came without a completion record")
    ended[under_way] = 1
  }
  next
}
text ~ /^an end that names no controller ended the calibration of handle / {
  i = by_handle(handle_in(text))
  if (i && !ended[i]) {
    remember(i, "not calibrated: an end that named no controller ended it")
    ended[i] = 1
  }
  next
}
text ~ /^the end of handle .* before its DrvCal4Start/ || text ~ /^the end of handle .* inside DrvCal4Prepare/ {
  i = by_handle(handle_in(text))
  if (i) {
    remember(i, "not calibrated: its end came before its calibration was started")
    ended[i] = 1
  }
  next
}
text ~ /^calibration given up: handle / {
  i = by_handle(handle_in(text))
  if (i) {
    why = text
    sub(/^calibration given up: handle -?[0-9]+, [^:]*: /, "", why)
    remember(i, "given up: " why)
    given_up[i] = 1
  }
  next
}
text ~ /^record written: handle / {
  i = by_handle(handle_in(text))
  if (i && given_up[i]) remember(i, state[i] "; its late end was a success, and its record was written")
  else if (i) remember(i, "calibrated and recorded")
  next
}
text ~ /^record (not written|kept): handle / {
  i = by_handle(handle_in(text))
  if (i) {
    why = text
    sub(/^record (not written|kept): handle -?[0-9]+: /, "", why)
    remember(i, "calibrated but not recorded: " why)
  }
  next
}
text ~ /^the record save of handle .* has not returned/ {
  i = by_handle(handle_in(text))
  if (i) remember(i, "calibrated but not recorded: the record save did not return in time")
  next
}
text ~ /^controllers: [0-9]+ reported/ { counts = after(text, "controllers: "); next }
text ~ /^run-once value kept: / { kept = after(text, "run-once value kept: "); sub(/; the next logon.*/, "", kept); next }
text ~ /; the run-once value stays$/ { kept = text; sub(/; the run-once value stays$/, "", kept); next }
text ~ /^run-once value removed anyway: / { anyway = after(text, "run-once value removed anyway: "); next }
text ~ /^tries: this run (was|tries)/ || text ~ /^tries: (the|this account's) count / || text ~ /^tries: not counted/ {
  tries = after(text, "tries: ")
  next
}
text ~ /^run-once value: none was armed/ { unarmed = after(text, "run-once value: "); next }
text ~ /^run-once value .* removed/ { removed = removed (removed == "" ? "" : "; ") after(text, " removed "); next }
text ~ /: no controller can be reached, the run ends here$/ { unreachable = text; next }
text ~ /^the vendor's touch utility is running/ { vendor = text; next }
text ~ /^exit code / { exit_code = after(text, "exit code "); next }

END {
  print "Monitors (Windows coordinates, as the run log has them):"
  if (monitors == 0) print "  none found"
  for (m = 1; m <= monitors; m++) print "  " m ". " monitor_line[m] " [" monitor_area[m] "]"
  if (desktop == "") print "Desktop bounds: none computed"
  else print "Desktop bounds: " desktop
  if (no_mapping != "") print "  no mapping written: " no_mapping
  else if (count > 0) print "  written into " mapped + 0 " controller" (mapped == 1 ? "" : "s")
  print "Controllers (what the run concluded, from its log):"
  if (vendor != "") print "  none looked for: " vendor
  else if (unreachable != "") print "  none reached: " unreachable
  else if (count == 0) print "  none found"
  for (i = 1; i <= count; i++) {
    line = "  " i ". "
    if (i in handle) line = line "handle " handle[i] ", "
    line = line path[i] ": " state[i]
    if (state[i] == "calibrated and recorded" && (handle[i] in fit))
      line = line " (the stand-in's fit off by at most " fit[handle[i]] " px)"
    if (was_busy[i] && state[i] !~ /^passed over/) line = line " (busy at first)"
    print line
  }
  if (counts != "") print "The run's own count: " counts
  if (unarmed != "") print "The run found no run-once value: " unarmed
  else if (kept != "") print "The run kept the run-once value: " kept
  else if (removed != "") print "The run removed the run-once value" (anyway != "" ? " anyway (" anyway ")" : "") ": " removed
  else print "The run said nothing of removing the run-once value"
  if (tries != "") print "Tries: " tries
  if (exit_code != "") print "Exit code in the log: " exit_code
}
