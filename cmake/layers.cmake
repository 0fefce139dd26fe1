# The layer rule: a file includes another folder's header only when its
# target links a library that names that header in its bremtide_layer(...
# HEADERS ...), directly or through public links.
#
# Each library publishes the headers it names through an include folder of its
# own in the build tree (layers/TARGET/FOLDER/HEADER, one link a header), so
# a target reaches exactly what the libraries it links publish. A header that
# nothing it links publishes falls through to a stand-in that stops the build
# with the rule. An #include names a header of its own folder by its bare name
# and any other folder's as "folder/header.h" (tests/X/ as "X/..."); a path
# that climbs ("../") could step round the include folders, so
# check_include_spelling refuses it. Nothing here depends on the order in
# which the folders are added.

set(BREMTIDE_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)
set(BREMTIDE_UNREACHABLE_DIR ${BREMTIDE_LAYERS_DIR}/unreachable)
# Searched after every include folder: only a header that nothing linked
# publishes is found here.
add_compile_options(-idirafter ${BREMTIDE_UNREACHABLE_DIR})

add_custom_target(check_include_spelling ALL
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_include_spelling.cmake
  COMMENT "Checking the spelling of includes")

# The headers of `folder` that `header` includes by their bare names, and
# theirs, into `out` (with `header` itself).
function(bremtide_headers_included folder header out)
  set(found ${${out}})
  if(header IN_LIST found)
    return()
  endif()
  if(NOT EXISTS ${folder}/${header})
    message(FATAL_ERROR "bremtide_layer: ${folder} has no header ${header}")
  endif()
  list(APPEND found ${header})
  file(STRINGS ${folder}/${header} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+\"")
  foreach(line ${lines})
    string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" included "${line}")
    if(EXISTS ${folder}/${included})
      bremtide_headers_included(${folder} ${included} found)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# bremtide_layer(TARGET [HEADERS header...]): TARGET publishes the HEADERS of
# the folder of the calling CMakeLists.txt, and the headers of that folder
# they include by their bare names; without HEADERS it publishes nothing. The
# folder's own files include any header of it by its bare name all the same.
function(bremtide_layer target)
  cmake_parse_arguments(L "" "" "HEADERS" ${ARGN})
  if(L_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "bremtide_layer(${target}): unknown arguments ${L_UNPARSED_ARGUMENTS}")
  endif()
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${folder} NAME)
  set(published ${BREMTIDE_LAYERS_DIR}/${target})
  file(MAKE_DIRECTORY ${published}/${name} ${BREMTIDE_UNREACHABLE_DIR}/${name})
  # Every header of the folder has the same stand-in, whichever library
  # writes it.
  file(GLOB all RELATIVE ${folder} ${folder}/*.h)
  foreach(header ${all})
    set(stand_in ${BREMTIDE_UNREACHABLE_DIR}/${name}/${header})
    set(text "#error \"${name}/${header} is not published to this target: a file includes another folder's header only when its target links a library that names it in bremtide_layer(... HEADERS ...)\"\n")
    set(old "")
    if(EXISTS ${stand_in})
      file(READ ${stand_in} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${stand_in} "${text}")
    endif()
  endforeach()
  set(headers "")
  foreach(header ${L_HEADERS})
    bremtide_headers_included(${folder} ${header} headers)
  endforeach()
  # The links are brought to what they must be, never removed first: two
  # configures of one build folder at once (a demo beside a run of
  # scripts/run-scenario) then leave the same links and never trip over each
  # other's. A link is made under a name of its own and renamed into place;
  # what is published no more goes.
  set(wanted "")
  foreach(header ${headers})
    list(APPEND wanted ${name}/${header})
    set(link ${published}/${name}/${header})
    set(current "")
    if(IS_SYMLINK ${link})
      file(READ_SYMLINK ${link} current)
    endif()
    if(NOT current STREQUAL "${folder}/${header}")
      string(RANDOM LENGTH 12 suffix)
      file(CREATE_LINK ${folder}/${header} ${link}.${suffix} SYMBOLIC)
      file(RENAME ${link}.${suffix} ${link})
    endif()
  endforeach()
  file(GLOB_RECURSE present LIST_DIRECTORIES false RELATIVE ${published} ${published}/*)
  foreach(entry ${present})
    if(NOT entry IN_LIST wanted)
      file(REMOVE ${published}/${entry})
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${published})
  else()
    target_include_directories(${target} PUBLIC ${published})
    add_dependencies(${target} check_include_spelling)
  endif()
endfunction()
