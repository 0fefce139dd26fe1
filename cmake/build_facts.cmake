# The facts that the program, the scripts and the package definition share,
# each defined once, here. The build writes every fact into three files of
# BUILD/facts/, under one name (BREMTIDE_...) in all three:
#   build_facts.h    for the C++ and the resources: #include "build_facts.h"
#                    (link the build_facts library); a text is a string
#                    literal, numbers are a list with commas
#   build_facts.sh   for scripts: `source BUILD/facts/build_facts.sh`; numbers
#                    are one word each, apart by spaces
#   build_facts.wxi  for the package definition: <?include build_facts.wxi ?>
#                    (wixl -I BUILD/facts), then $(var.BREMTIDE_...)
# To add a fact: one bremtide_text_fact() or bremtide_numbers_fact() line
# below, before bremtide_write_facts() at the end; CMake then also knows it as
# the variable of that name. A text holds no double quote, dollar sign, angle
# bracket or ampersand, so that it reads the same in all three files.

include(${CMAKE_CURRENT_LIST_DIR}/driver_ordinals.cmake)

set(BREMTIDE_FACTS_DIR ${CMAKE_BINARY_DIR}/facts)
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_H "")
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_SH "")
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_WXI "")
set_property(GLOBAL PROPERTY BREMTIDE_FACT_NAMES "")

function(bremtide_add_fact name c_value shell_value)
  # In the shell's single quotes a quote is written as '\''.
  string(REPLACE "'" "'\\''" shell_value "${shell_value}")
  # One definition a fact: a name given twice stops the build.
  get_property(names GLOBAL PROPERTY BREMTIDE_FACT_NAMES)
  if(name IN_LIST names)
    message(FATAL_ERROR "The fact ${name} is defined twice in cmake/build_facts.cmake")
  endif()
  set_property(GLOBAL APPEND PROPERTY BREMTIDE_FACT_NAMES ${name})
  set_property(GLOBAL APPEND_STRING PROPERTY BREMTIDE_FACTS_H "#define ${name} ${c_value}\n")
  set_property(GLOBAL APPEND_STRING PROPERTY BREMTIDE_FACTS_SH "${name}='${shell_value}'\n")
  set_property(GLOBAL APPEND_STRING PROPERTY BREMTIDE_FACTS_WXI "  <?define ${name} = \"${shell_value}\" ?>\n")
endfunction()

# bremtide_text_fact(NAME TEXT): a name, a key, a version...
function(bremtide_text_fact name text)
  if(text MATCHES "[\"$<>&\n]")
    message(FATAL_ERROR "The fact ${name} holds a character that not every file of facts can carry: ${text}")
  endif()
  set(${name} "${text}" PARENT_SCOPE)
  string(REPLACE "\\" "\\\\" escaped "${text}")
  bremtide_add_fact(${name} "\"${escaped}\"" "${text}")
endfunction()

# bremtide_numbers_fact(NAME NUMBER...): ordinals, the parts of a version...
function(bremtide_numbers_fact name)
  set(numbers ${ARGN})
  foreach(number ${numbers})
    if(NOT number MATCHES "^[0-9]+$")
      message(FATAL_ERROR "The fact ${name} holds something that is not a number: ${number}")
    endif()
  endforeach()
  set(${name} ${numbers} PARENT_SCOPE)
  list(JOIN numbers ", " c_numbers)
  list(JOIN numbers " " shell_numbers)
  bremtide_add_fact(${name} "${c_numbers}" "${shell_numbers}")
endfunction()

# Writes the three files; a file whose facts did not change keeps its time,
# so that nothing is built again for it.
function(bremtide_write_fact_file file content)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${file} "${content}")
  endif()
endfunction()

function(bremtide_write_facts)
  get_property(h GLOBAL PROPERTY BREMTIDE_FACTS_H)
  get_property(sh GLOBAL PROPERTY BREMTIDE_FACTS_SH)
  get_property(wxi GLOBAL PROPERTY BREMTIDE_FACTS_WXI)
  set(made "Made by the build from cmake/build_facts.cmake: edit that, not this.")
  bremtide_write_fact_file(${BREMTIDE_FACTS_DIR}/build_facts.h "// ${made}\n#pragma once\n\n${h}")
  bremtide_write_fact_file(${BREMTIDE_FACTS_DIR}/build_facts.sh
    "# shellcheck shell=sh disable=SC2034\n# ${made}\n${sh}")
  bremtide_write_fact_file(${BREMTIDE_FACTS_DIR}/build_facts.wxi
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- ${made} -->\n<Include>\n${wxi}</Include>\n")
  add_library(build_facts INTERFACE)
  target_include_directories(build_facts INTERFACE ${BREMTIDE_FACTS_DIR})
endfunction()

# The version: the CMake project's, and its four numbers for the version
# resource and the package's file table (a part it leaves out is 0).
bremtide_text_fact(BREMTIDE_VERSION_TEXT "${PROJECT_VERSION}")
set(_bremtide_parts "")
foreach(part MAJOR MINOR PATCH TWEAK)
  if("${PROJECT_VERSION_${part}}" STREQUAL "")
    list(APPEND _bremtide_parts 0)
  else()
    list(APPEND _bremtide_parts ${PROJECT_VERSION_${part}})
  endif()
endforeach()
bremtide_numbers_fact(BREMTIDE_FILE_VERSION ${_bremtide_parts})

# The Application log's event source, and the key where Windows looks for it,
# which the package registers.
bremtide_text_fact(BREMTIDE_EVENT_SOURCE "Bremtide")
bremtide_text_fact(BREMTIDE_EVENT_SOURCE_KEY
  "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\${BREMTIDE_EVENT_SOURCE}")

# The run-at-logon value the package writes and a finished run removes, and
# the key that holds it (under HKLM).
bremtide_text_fact(BREMTIDE_RUN_KEY "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")
bremtide_text_fact(BREMTIDE_RUN_ONCE_VALUE "BremtideOnce")

# The tool's own key (under HKLM, in the settings key's view) and the count
# of tries in it: the package writes TriesAllowed from its TRIES property and
# resets TriesUsed; the run counts in TriesUsed.
bremtide_text_fact(BREMTIDE_TOOL_KEY "SOFTWARE\\Corvanel\\Bremtide")
bremtide_text_fact(BREMTIDE_TRIES_ALLOWED_VALUE "TriesAllowed")
bremtide_text_fact(BREMTIDE_TRIES_USED_VALUE "TriesUsed")
bremtide_numbers_fact(BREMTIDE_TRIES_ALLOWED_DEFAULT 3)
# A run under way, recorded there before its first driver call and removed at
# its end ("process PID since TIME"): a start that finds it left by a run no
# longer alive counts that run as a try.
bremtide_text_fact(BREMTIDE_UNDER_WAY_VALUE "RunUnderWay")
# Where a run without the rights to the tool key keeps its count and its
# record of being under way: one file per account in this folder of
# %ProgramData%\Bremtide (runlog/machine_folder.h).
bremtide_text_fact(BREMTIDE_ACCOUNT_TRIES_FOLDER "Tries")
# The package's TRIES: a whole number from 0 (until the job is done) to this,
# written plainly; the package refuses anything else. Every text it takes,
# each between two bars ("|0|1|...|100|"), for the package's check.
bremtide_numbers_fact(BREMTIDE_TRIES_ALLOWED_MOST 100)
set(tries_texts "|")
foreach(tries RANGE 0 ${BREMTIDE_TRIES_ALLOWED_MOST})
  string(APPEND tries_texts "${tries}|")
endforeach()
bremtide_text_fact(BREMTIDE_TRIES_TEXTS_TAKEN "${tries_texts}")

# The driver library's file name and the ordinals of its table, from the .def
# its import libraries and the stand-in are made from.
bremtide_text_fact(BREMTIDE_DRIVER_LIBRARY "${DRIVER_LIBRARY_NAME}")
bremtide_numbers_fact(BREMTIDE_DRIVER_ORDINALS ${DRIVER_ORDINALS})

# The last run's status under the tool's own key (BREMTIDE_TOOL_KEY above; in
# the 32-bit view on 64-bit Windows, as the vendor's settings) (app/run_end_status.h):
# the status key, its value names (BREMTIDE_STATUS_VALUE_...) and the outcome
# codes (BREMTIDE_STATUS_CODE_...). A released code never changes its
# meaning; a new outcome takes a new number. The fleet samples in samples/
# are checked against these (tests/deploy/fleet_samples_test.sh).
bremtide_text_fact(BREMTIDE_STATUS_KEY "${BREMTIDE_TOOL_KEY}\\Status")
# The registry view the status is in on 64-bit Windows: 32 (Wow6432Node), the vendor's.
bremtide_numbers_fact(BREMTIDE_STATUS_VIEW_BITS 32)
bremtide_text_fact(BREMTIDE_STATUS_VALUE_OUTCOME "Outcome")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_OUTCOME_TEXT "OutcomeText")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_NOT_DONE_BECAUSE "NotDoneBecause")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_ENDED_AT "EndedAt")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_VERSION "Version")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_TRIES_USED "TriesUsed")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_TRIES_ALLOWED "TriesAllowed")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_CONTROLLERS "Controllers")
bremtide_text_fact(BREMTIDE_STATUS_VALUE_RUN_LOG "RunLog")
# bremtide_outcome_fact(NAME CODE MEANING): an outcome code
# (BREMTIDE_STATUS_CODE_NAME) and what it means (BREMTIDE_STATUS_MEANING_NAME),
# the words the status gives beside it (OutcomeText) and the fleet samples list.
function(bremtide_outcome_fact name code meaning)
  bremtide_numbers_fact(BREMTIDE_STATUS_CODE_${name} ${code})
  bremtide_text_fact(BREMTIDE_STATUS_MEANING_${name} "${meaning}")
endfunction()
bremtide_outcome_fact(DONE 1
  "calibrated: every touch controller that asked for calibration is calibrated and its record saved")
bremtide_outcome_fact(NOT_DONE_TRIES_LEFT 2
  "not done: a controller's calibration is not done (see Controllers); the run-once value stays, and the next logon tries again")
bremtide_outcome_fact(NOT_DONE_TRIES_SPENT 3
  "not done, and the tries allowed are spent: the run-once value is removed and no logon tries again; a technician is needed")
bremtide_outcome_fact(NO_DRIVER_LIBRARY 4
  "not done: the driver library is missing or lacks an operation; the next logon tries again")
bremtide_outcome_fact(NO_CONTROLLER 5
  "not done: the driver library reported no touch controller; the next logon tries again")
bremtide_outcome_fact(BESIDE_VENDOR_UTILITY 6
  "not done: the vendor's touch utility was running, and the run ended at once; the next logon tries again")
bremtide_outcome_fact(NO_RIGHTS_TO_FINISH 7
  "not done: the run lacked the administrator rights to save its work (the record, or the run-once value's removal); the next logon tries again")
bremtide_outcome_fact(RUN_FAILED 8
  "not done: the run failed (out of memory, or an unexpected error); the next logon tries again")
bremtide_outcome_fact(REMOTE_SESSION 9
  "not done: the run started in a remote session and ended at once; the next logon at the console tries again")
bremtide_outcome_fact(WAITING_FOR_DRIVER_LIBRARY 10
  "waiting for the driver library: it is missing or lacks an operation, so the run showed nothing and spent no try; the run-once value stays, and the next logon looks again")
bremtide_outcome_fact(WAITING_FOR_CONTROLLER 11
  "waiting for a controller: the driver library reported none that the run could calibrate (none at all, or only ones passed over or dropped at discovery), so it showed nothing and spent no try; the next logon looks again")
bremtide_outcome_fact(DONE_VALUE_NOT_REMOVED 12
  "calibrated, but the run-once value could not be removed: the next logon runs Bremtide again")
bremtide_outcome_fact(ENDED_WITHOUT_CLOSING 13
  "ended without its closing: the run that began at EndedAt never reached its end (a crash, a power cut or the process was ended); it counts as a try")
bremtide_outcome_fact(TRIES_SPENT_VALUE_STAYS 14
  "not done, the tries allowed are spent, and the run-once value could not be removed for want of administrator rights: later logons end at once without trying; an administrator must log on once, or remove the value")
bremtide_outcome_fact(NOT_DONE_NOT_ARMED 15
  "not done by a run by hand: no run-once value was armed, so no try counted and no logon tries again")

# Every outcome code says what it means: the status and the fleet samples tell both.
get_property(fact_names GLOBAL PROPERTY BREMTIDE_FACT_NAMES)
foreach(fact ${fact_names})
  if(fact MATCHES "^BREMTIDE_STATUS_CODE_(.+)$")
    if(NOT "BREMTIDE_STATUS_MEANING_${CMAKE_MATCH_1}" IN_LIST fact_names)
      message(FATAL_ERROR "The outcome code ${fact} has no meaning: define it with bremtide_outcome_fact()")
    endif()
  endif()
endforeach()

bremtide_write_facts()
