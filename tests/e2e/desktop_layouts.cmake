# Whole runs on several screen and monitor layouts. Each layout needs its own
# Xvfb screen and a wineserver that starts with it, so each runs in its own
# with-wine, in a prefix beside the build's main one; the layouts share that
# prefix and take turns.
add_executable(desktop_layout_test e2e/desktop_layout_test.cpp e2e/e2e_fixture.cpp)
target_include_directories(desktop_layout_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(desktop_layout_test PRIVATE bremtide_display test_support advapi32 gtest_main)
add_dependencies(desktop_layout_test bremtide vqlutility)

# desktop_layout(NAME SCREEN MONITORS EXPECTED_MONITORS EXPECTED_DESKTOP)
# MONITORS as with-wine takes them ("" for the plain screen); rectangles as
# left,top,right,bottom, the monitors in the order Wine reports them.
function(desktop_layout name screen monitors expectedMonitors expectedDesktop)
  add_test(NAME desktop_layout_${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-wine wine $<TARGET_FILE:desktop_layout_test>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(desktop_layout_${name} PROPERTIES
    TIMEOUT 180
    RESOURCE_LOCK desktop_layout_prefix
    ENVIRONMENT "BREMTIDE_BUILD=${CMAKE_BINARY_DIR};BREMTIDE_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-layouts;BREMTIDE_USE_DISPLAY=0;BREMTIDE_SCREEN=${screen};BREMTIDE_MONITORS=${monitors};BREMTIDE_EXPECT_MONITORS=${expectedMonitors};BREMTIDE_EXPECT_DESKTOP=${expectedDesktop}")
endfunction()

desktop_layout(one_screen_1920x1080 1920x1080x24 ""
  "0,0,1920,1080" "0,0,1920,1080")
desktop_layout(one_screen_1280x1024 1280x1024x24 ""
  "0,0,1280,1024" "0,0,1280,1024")
# A 1280x1024 monitor left of a 1920x1080 primary: negative left edge.
desktop_layout(monitor_left_of_primary 3200x1080x24 "1920/510x1080/287+1280+0 1280/340x1024/270+0+0"
  "0,0,1920,1080 -1280,0,0,1024" "-1280,0,1920,1080")
# A second 1920x1080 monitor above the primary: negative top edge.
desktop_layout(monitor_above_primary 1920x2160x24 "1920/510x1080/287+0+1080 1920/510x1080/287+0+0"
  "0,0,1920,1080 0,-1080,1920,0" "0,-1080,1920,1080")
# Three monitors at different heights with gaps between them.
desktop_layout(three_monitors_staggered 5120x1440x24
  "1920/510x1080/287+1280+200 1280/340x1024/270+0+0 1920/510x1080/287+3200+360"
  "0,0,1920,1080 -1280,-200,0,824 1920,160,3840,1240" "-1280,-200,3840,1240")
