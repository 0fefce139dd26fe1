# DRIVER_ORDINALS: the ordinals of the driver library's table, and
# DRIVER_LIBRARY_NAME, its file name, read from the .def that the import
# libraries and the stand-in are made from. Included
# by the build; run as a script (cmake -P cmake/driver_ordinals.cmake), it
# prints them, one line, space-separated.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../controller/vqlutility.def exports REGEX "@[0-9]+[ \t]+NONAME")
set(DRIVER_ORDINALS "")
foreach(line ${exports})
  string(REGEX REPLACE ".*@([0-9]+)[ \t]+NONAME.*" "\\1" ordinal "${line}")
  list(APPEND DRIVER_ORDINALS ${ordinal})
endforeach()
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../controller/vqlutility.def library REGEX "^LIBRARY[ \t]+")
string(REGEX REPLACE "^LIBRARY[ \t]+([^ \t]+).*" "\\1" DRIVER_LIBRARY_NAME "${library}")
if(NOT DRIVER_ORDINALS OR NOT DRIVER_LIBRARY_NAME)
  message(FATAL_ERROR "No library name or no ordinals in controller/vqlutility.def")
endif()
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  list(JOIN DRIVER_ORDINALS " " shown)
  execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${shown}")
endif()
