# Use runs one way: app/ sits on controller/, display/ and settings/, which sit
# on classlib/; every folder of the tool may write to the run log (runlog/),
# which uses only classlib/; the stand-in driver uses the driver seam and the
# INI reader. The tests of a folder (tests/X) use that folder, what lies below
# it and the shared fixtures (tests/support), as far as the fixtures they
# include reach. This script fails the build on an #include that goes the
# wrong way, however it is spelt: in quotes or angle brackets, from the
# file's own folder or the include path, through other folders ("../x/../y/").
#   cmake -DROOT=<source folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(uses_classlib classlib)
set(uses_runlog runlog classlib)
set(uses_settings settings runlog classlib)
set(uses_controller controller runlog classlib)
set(uses_display display runlog classlib)
set(uses_app app controller display settings runlog classlib)
set(uses_simdriver simdriver controller settings classlib)
set(tool_layers classlib runlog settings controller display app simdriver)
# The driver library's operations (controller/driver.h) are called from
# controller/ alone; the stand-in makes them, and the tests of both, and the
# benchmarks' minimal program, call them directly. Everyone else knows the
# driver's types only (controller/driver_types.h).
set(driver_operation_users controller simdriver tests/controller tests/simdriver tests/bench)

foreach(layer ${tool_layers})
  set(uses_tests/${layer} tests/${layer} tests/support ${uses_${layer}})
endforeach()
# The checks of the program's own resources test app/.
set(uses_tests/resources tests/resources tests/support ${uses_app})
# The shared fixtures may use any folder of the tool (the application
# object's fixture needs app/), but no folder's tests.
set(uses_tests/support tests/support ${tool_layers})
# Whole runs, random machines, benchmarks and the packages' tests look at the
# tool from outside and at any folder of it; none uses another's tests.
foreach(outside e2e reliability bench deploy)
  set(uses_tests/${outside} tests/${outside} tests/support ${tool_layers})
endforeach()
# The host build holds the parts that need no windows.h.
set(uses_tests/host tests/host tests/support classlib settings display simdriver)

set(layers ${tool_layers})
file(GLOB test_entries LIST_DIRECTORIES true ${ROOT}/tests/*)
set(wrong "")
foreach(entry ${test_entries})
  if(IS_DIRECTORY ${entry})
    file(RELATIVE_PATH layer ${ROOT} ${entry})
    if(NOT DEFINED uses_${layer})
      string(APPEND wrong "\n  ${layer}/: a test folder that cmake/check_layers.cmake does not know")
    endif()
    list(APPEND layers ${layer})
  endif()
endforeach()

# The layer of a file of the tree: its top folder, or tests/X below tests/;
# "" outside the tree.
function(layer_of file result)
  file(RELATIVE_PATH relative ${ROOT} ${file})
  if(relative MATCHES "^\\.\\./" OR relative MATCHES "^/")
    set(${result} "" PARENT_SCOPE)
  elseif(relative MATCHES "^tests/([^/]+)/")
    set(${result} tests/${CMAKE_MATCH_1} PARENT_SCOPE)
  elseif(relative MATCHES "^([^/]+)/")
    set(${result} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${result} "" PARENT_SCOPE)
  endif()
endfunction()

# The files of the tree that `source` includes, found as the compiler finds
# them: a quoted name in the file's own folder first, then, like an angle
# bracket name, on the include path (the source folder, and tests/ for the
# test helpers). Names found nowhere in the tree are the system's.
function(included_files source result)
  get_filename_component(folder ${source} DIRECTORY)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(found "")
  foreach(line ${lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]*)[>\"].*" "\\1;\\2" parts "${line}")
    list(GET parts 0 quote)
    list(GET parts 1 name)
    string(REPLACE "\\" "/" name "${name}")
    set(places ${ROOT} ${ROOT}/tests)
    if(quote STREQUAL "\"")
      list(PREPEND places ${folder})
    endif()
    foreach(place ${places})
      cmake_path(SET candidate NORMALIZE "${place}/${name}")
      if(EXISTS ${candidate} AND NOT IS_DIRECTORY ${candidate})
        if(quote STREQUAL "<")
          list(APPEND found "${candidate}|<${name}>")
        else()
          list(APPEND found "${candidate}|\"${name}\"")
        endif()
        break()
      endif()
    endforeach()
  endforeach()
  set(${result} ${found} PARENT_SCOPE)
endfunction()

# The layers that `file` reaches through its includes, itself too.
function(reach_of file result)
  string(MAKE_C_IDENTIFIER "${file}" key)
  get_property(known GLOBAL PROPERTY reach_${key} SET)
  if(known)
    get_property(reach GLOBAL PROPERTY reach_${key})
  else()
    set_property(GLOBAL PROPERTY reach_${key} "")   # a cycle of includes ends here
    layer_of(${file} reach)
    included_files(${file} includes)
    foreach(include ${includes})
      string(REGEX REPLACE "\\|.*" "" target "${include}")
      reach_of(${target} further)
      list(APPEND reach ${further})
    endforeach()
    list(REMOVE_DUPLICATES reach)
    set_property(GLOBAL PROPERTY reach_${key} "${reach}")
  endif()
  set(${result} ${reach} PARENT_SCOPE)
endfunction()

foreach(layer ${layers})
  file(GLOB_RECURSE sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.c
       ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.rc)
  foreach(source ${sources})
    file(RELATIVE_PATH shown ${ROOT} ${source})
    included_files(${source} includes)
    foreach(include ${includes})
      string(REGEX REPLACE "\\|.*" "" target "${include}")
      string(REGEX REPLACE "^[^|]*\\|" "" name "${include}")
      if(target STREQUAL "${ROOT}/controller/driver.h" AND NOT layer IN_LIST driver_operation_users)
        string(APPEND wrong "\n  ${shown}: #include ${name}: only controller/ talks to the driver library"
               " (its types are in controller/driver_types.h)")
      endif()
      reach_of(${target} reach)
      set(beyond ${reach})
      list(REMOVE_ITEM beyond ${uses_${layer}})
      if(beyond)
        file(RELATIVE_PATH target_shown ${ROOT} ${target})
        string(REPLACE ";" "/, " beyond "${beyond}")
        string(REPLACE ";" "/, " allowed "${uses_${layer}}")
        string(APPEND wrong "\n  ${shown}: #include ${name} (${target_shown}) reaches ${beyond}/;"
               " ${layer}/ uses only ${allowed}/")
      endif()
    endforeach()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes against the direction of use:${wrong}")
endif()
