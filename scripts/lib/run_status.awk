# What a run of bremtide.exe concluded, as the run itself left it in its
# status key: the input is `wine reg query` of that key (a line a value:
# four spaces, the name, four spaces, the type, four spaces, the data). For
# the demo and scripts/run-scenario:
#   wine reg query KEY | awk -f run_status.awk [-v journal=FILE]
# Nothing is concluded here: each value is shown as the run wrote it. With
# the stand-in driver's journal, a controller calibrated and recorded also
# shows how far the stand-in's fit was off (the journal names the handle
# each device path was opened with, and each fit's handle).

# The value named `name` of the status, or "" without one.
function value(name) { return (name in data) ? data[name] : "" }

BEGIN {
  if (journal != "") {
    while ((getline line < journal) > 0) {
      sub(/\r$/, "", line)
      if (match(line, / DrvOpen path=[^ ]+ -> [0-9]+/)) {
        call = substr(line, RSTART + 14, RLENGTH - 14)
        split(call, parts, " -> ")
        handle_of[parts[1]] = parts[2]
      } else if (line ~ / @Fit h=/ && match(line, / h=-?[0-9]+/)) {
        h = substr(line, RSTART + 3, RLENGTH - 3) + 0
        if (match(line, / maxResidual=[^ ]+/)) fit[h] = substr(line, RSTART + 13, RLENGTH - 13)
      }
    }
    close(journal)
  }
}

{
  sub(/\r$/, "")
  if (substr($0, 1, 4) != "    ") next
  rest = substr($0, 5)
  at = index(rest, "    ")
  if (at == 0) next
  name = substr(rest, 1, at - 1)
  rest = substr(rest, at + 4)
  at = index(rest, "    ")
  type[name] = at ? substr(rest, 1, at - 1) : rest
  data[name] = at ? substr(rest, at + 4) : ""
  # A DWORD comes as 0x..., which awk does not read as a number.
  if (type[name] == "REG_DWORD") data[name] = hex_value(data[name])
}

function hex_value(text,   digits, n, i) {
  digits = "0123456789abcdef"
  text = tolower(text)
  sub(/^0x/, "", text)
  n = 0
  for (i = 1; i <= length(text); i++) n = n * 16 + index(digits, substr(text, i, 1)) - 1
  return n
}

END {
  if (!("Outcome" in data)) {
    print "  no outcome: the run left no status of its own (its log says why)"
    exit
  }
  print "  Outcome " value("Outcome") ": " value("OutcomeText")
  if (value("NotDoneBecause") != "") print "  Not done because: " value("NotDoneBecause")
  # A multi-string comes as its strings with \0 between them; a device path
  # holds no backslash before a 0, since Windows writes # for the backslashes
  # of a device's instance.
  print "  Controllers:"
  count = value("Controllers") == "" ? 0 : split(value("Controllers"), lines, /\\0/)
  if (count == 0) print "    none"
  for (i = 1; i <= count; i++) {
    line = "    " i ". " lines[i]
    path = lines[i]
    sub(/^[^:]*: /, "", path)
    if (lines[i] ~ /^calibrated and recorded: / && (path in handle_of) && ((handle_of[path] + 0) in fit))
      line = line " (the stand-in's fit off by at most " fit[handle_of[path] + 0] " px)"
    print line
  }
  allowed = value("TriesAllowed")
  print "  Tries: " value("TriesUsed") " used of " (allowed == 0 ? "as many as it takes (TriesAllowed 0)" : allowed " allowed")
  print "  Ended at " value("EndedAt") ", version " value("Version")
}
