# Every #include of the tree's own headers has one spelling: a header of the
# file's own folder by its bare name, another folder's as "folder/header.h".
# A climbing path ("../x.h", "a/../b.h"), an absolute one or a backslash
# could step round the include folders that say which folders a target may use (cmake/layers.cmake).
#   cmake -DROOT=<source folder> -P check_include_spelling.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources ${ROOT}/*.cpp ${ROOT}/*.h ${ROOT}/*.h.in ${ROOT}/*.rc)
list(FILTER sources EXCLUDE REGEX "^${ROOT}/(build[^/]*|\\.git)/")
set(wrong "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line ${lines})
    if(line MATCHES "\\.\\.[/\\\\]" OR line MATCHES "[<\"][^>\"]*\\\\" OR line MATCHES "[<\"]([/]|[A-Za-z]:)")
      file(RELATIVE_PATH relative ${ROOT} ${source})
      string(APPEND wrong "\n  ${relative}: ${line}")
    endif()
  endforeach()
endforeach()
if(wrong)
  message(FATAL_ERROR "An include that climbs out of its folder (spell it \"folder/header.h\"):${wrong}")
endif()
