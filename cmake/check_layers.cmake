# Use runs one way: app/ sits on controller/, display/ and settings/, which sit
# on classlib/ (display/ maps onto controllers, so it uses controller/ too);
# every folder of the tool may write to the run log (runlog/), which uses
# only classlib/; the stand-in driver uses the driver seam and the INI reader. This script
# fails the build on an #include that goes the wrong way.
#   cmake -DROOT=<source folder> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(uses_classlib classlib)
set(uses_runlog runlog classlib)
set(uses_settings settings runlog classlib)
set(uses_controller controller runlog classlib)
set(uses_display display runlog classlib)
set(uses_app app controller display settings runlog classlib)
set(uses_simdriver simdriver controller settings classlib)

set(wrong "")
foreach(layer classlib runlog settings controller display app simdriver)
  file(GLOB sources ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.cpp)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" path "${line}")
      # "../x/y.h" and "x/y.h" name folder x; a bare name is the file's own folder.
      if(path MATCHES "^(\\.\\./)?([A-Za-z_]+)/")
        set(folder ${CMAKE_MATCH_2})
      else()
        set(folder ${layer})
      endif()
      if(NOT folder IN_LIST uses_${layer})
        file(RELATIVE_PATH shown ${ROOT} ${source})
        string(APPEND wrong "\n  ${shown}: #include \"${path}\": ${layer}/ uses only ${uses_${layer}}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "Includes against the direction of use:${wrong}")
endif()
