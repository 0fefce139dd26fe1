# The tests of the parts that need no windows.h, named once: the Windows build
# runs them under Wine (each folder's CMakeLists.txt), the host build under the
# sanitizers (tests/host).
set(CLASSLIB_PURE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/classlib/cstring_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classlib/coblist_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/classlib/app_name_test.cpp)
# The INI reader and the message table.
set(SETTINGS_PURE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/settings/ini_file_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/ini_same_as_bytewise_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/message_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings/settings_file_test.cpp)
set(DISPLAY_PURE_TESTS ${CMAKE_CURRENT_LIST_DIR}/display/desktop_bounds_test.cpp)
# The stand-in driver's calibration arithmetic: targets, sensor and fit.
set(SIMDRIVER_PURE_TESTS
  ${CMAKE_CURRENT_LIST_DIR}/simdriver/fit_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/simdriver/four_point_test.cpp)
# The calibration sequencer's decisions, with the clock as an input, and the
# run's outcome from what the run found, and the last run's status: its
# codes, controller lines and time.
set(APP_PURE_TESTS ${CMAKE_CURRENT_LIST_DIR}/app/calibration_sequencer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/app/run_end_report_test.cpp ${CMAKE_CURRENT_LIST_DIR}/app/run_end_status_test.cpp)
