# The start-up and shut-down figures (scripts/bench runs them): a benchmark
# program and the minimal program it sets bremtide.exe beside.
add_executable(minimal_starter WIN32 ${CMAKE_CURRENT_LIST_DIR}/minimal_starter.cpp)
target_include_directories(minimal_starter PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(minimal_starter PRIVATE vqlutility_import user32)
add_dependencies(minimal_starter vqlutility)

add_executable(startup_bench ${CMAKE_CURRENT_LIST_DIR}/startup_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_process.cpp)
target_compile_definitions(startup_bench PRIVATE BREMTIDE_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/samples")
add_dependencies(startup_bench bremtide minimal_starter vqlutility)

# The tool's start-up steps one at a time: where the start-up goes.
add_executable(startup_steps WIN32 ${CMAKE_CURRENT_LIST_DIR}/startup_steps.cpp)
target_link_libraries(startup_steps PRIVATE bremtide_app)
add_dependencies(startup_bench startup_steps)
