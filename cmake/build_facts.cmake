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
# the variable of that name. A text holds no quote, dollar sign, angle bracket or
# ampersand, so that it reads the same in all three files.

include(${CMAKE_CURRENT_LIST_DIR}/driver_ordinals.cmake)

set(BREMTIDE_FACTS_DIR ${CMAKE_BINARY_DIR}/facts)
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_H "")
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_SH "")
set_property(GLOBAL PROPERTY BREMTIDE_FACTS_WXI "")
set_property(GLOBAL PROPERTY BREMTIDE_FACT_NAMES "")

function(bremtide_add_fact name c_value shell_value)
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
  if(text MATCHES "[\"'$<>&\n]")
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
# the 32-bit view on 64-bit Windows, as the vendor's settings) (app/run_status.h):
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
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_DONE 1)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_LEFT 2)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_NOT_DONE_TRIES_SPENT 3)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_NO_DRIVER_LIBRARY 4)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_NO_CONTROLLER 5)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_BESIDE_VENDOR_UTILITY 6)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_NO_RIGHTS_TO_FINISH 7)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_RUN_FAILED 8)
bremtide_numbers_fact(BREMTIDE_STATUS_CODE_REMOTE_SESSION 9)

bremtide_write_facts()
