# Whole runs on 64-bit Windows: the test programs and bremtide.exe run under
# WOW64 in a 64-bit prefix of the build (wineprefix64), each program in a
# scripts/with-wine of its own, whose persistent server keeps Wine's helpers
# off CTest's pipes. The runs share that prefix and take turns.
add_executable(registry_views_test e2e/registry_views_test.cpp e2e/e2e_fixture.cpp)
target_include_directories(registry_views_test PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(registry_views_test PRIVATE test_support advapi32 gtest_main)
add_dependencies(registry_views_test bremtide vqlutility)
target_compile_definitions(registry_views_test PRIVATE BREMTIDE_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")

# wow64_run(NAME PROGRAM): every test of PROGRAM, run in the 64-bit prefix.
function(wow64_run name program)
  add_test(NAME wow64_${name}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-wine wine $<TARGET_FILE:${program}>
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  set_tests_properties(wow64_${name} PROPERTIES
    TIMEOUT 300
    RESOURCE_LOCK wineprefix64
    ENVIRONMENT "BREMTIDE_BUILD=${CMAKE_BINARY_DIR};BREMTIDE_WINEARCH=win64;BREMTIDE_WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix64;BREMTIDE_USE_DISPLAY=0")
endfunction()

# The run-once value in either view or both, and where the settings land.
wow64_run(registry_views registry_views_test)
# The whole runs of the 32-bit prefix, unchanged, under WOW64.
wow64_run(whole_runs e2e_test)
wow64_run(registry_runs registry_run_test)
