# DRIVER_ORDINALS: the ordinals of the driver library's table, and
# DRIVER_LIBRARY_NAME, its file name, read from the .def that the import
# libraries and the stand-in are made from; cmake/build_facts.cmake hands them
# on as the facts BREMTIDE_DRIVER_ORDINALS and BREMTIDE_DRIVER_LIBRARY.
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
