# Whole runs of bremtide.exe with real X input: xdotool touches the targets of
# the stand-in driver's calibration window. The script runs on the host side,
# inside the with-wine that runs CTest (its display and prefix).
set(TOUCH_RUN ${CMAKE_CURRENT_SOURCE_DIR}/e2e/touch_run.sh)
foreach(case four_touches misclick_and_bounce escape_then_second)
  add_test(NAME touch_run_${case} COMMAND bash ${TOUCH_RUN} ${case} $<TARGET_FILE:bremtide>)
  set_tests_properties(touch_run_${case} PROPERTIES
    TIMEOUT 120 RESOURCE_LOCK "calibration_window;machine_state")
endforeach()

# The same touches on a desktop whose primary monitor is not at the left edge
# of the X screen: the window spans both monitors from a negative left edge,
# and the journal's root positions must still be where xdotool clicks.
add_test(NAME touch_run_four_touches_monitor_left_of_primary
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-wine bash ${TOUCH_RUN} four_touches $<TARGET_FILE:bremtide>)
set_tests_properties(touch_run_four_touches_monitor_left_of_primary PROPERTIES
  TIMEOUT 180
  RESOURCE_LOCK desktop_layout_prefix
  ENVIRONMENT "BREMTIDE_BUILD=${CMAKE_BINARY_DIR};BREMTIDE_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-layouts;BREMTIDE_USE_DISPLAY=0;BREMTIDE_SCREEN=3200x1080x24;BREMTIDE_MONITORS=1920/510x1080/287+1280+0 1280/340x1024/270+0+0")
