# Which folders a target may include comes from what it links, and from
# nothing else. Each library publishes its folder's headers through an include
# folder of its own in the build tree (layers/TARGET/FOLDER/HEADER, one link a
# header), so a target reaches exactly the folders of the libraries it links,
# directly or through their public links. A header that no linked library
# publishes falls through to a stand-in that stops the build with the rule.
# An #include names a header of its own folder by its bare name and any other
# folder's as "folder/header.h" (tests/X/ as "X/..."); a path that climbs
# ("../") could step round the include folders, so check_include_spelling
# refuses it.

set(BREMTIDE_LAYERS_DIR ${CMAKE_BINARY_DIR}/layers)
set(BREMTIDE_UNREACHABLE_DIR ${BREMTIDE_LAYERS_DIR}/unreachable)
# Searched after every include folder: only a header that nothing linked
# publishes is found here.
add_compile_options(-idirafter ${BREMTIDE_UNREACHABLE_DIR})

add_custom_target(check_include_spelling ALL
  COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/check_include_spelling.cmake
  COMMENT "Checking the spelling of includes")

# bremtide_layer(TARGET [HEADERS header...] [PRIVATE_HEADERS header...]):
# TARGET publishes the headers of the folder of the calling CMakeLists.txt
# (only HEADERS, when given), but PRIVATE_HEADERS, which the folder's own
# files include by their bare names and other targets only through a library
# that names them in its HEADERS.
function(bremtide_layer target)
  cmake_parse_arguments(L "" "" "HEADERS;PRIVATE_HEADERS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(name ${folder} NAME)
  set(published ${BREMTIDE_LAYERS_DIR}/${target})
  file(REMOVE_RECURSE ${published})
  file(MAKE_DIRECTORY ${published}/${name} ${BREMTIDE_UNREACHABLE_DIR}/${name})
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  if(L_HEADERS)
    set(headers ${L_HEADERS})
  endif()
  foreach(header ${headers})
    set(stand_in ${BREMTIDE_UNREACHABLE_DIR}/${name}/${header})
    if(header IN_LIST L_PRIVATE_HEADERS)
      file(WRITE ${stand_in} "#error \"${name}/${header} is private to ${name}/ and the libraries that link a target publishing it\"\n")
    else()
      file(CREATE_LINK ${folder}/${header} ${published}/${name}/${header} SYMBOLIC)
      if(NOT EXISTS ${stand_in})
        file(WRITE ${stand_in} "#error \"${name}/${header} is not published to this target: a target includes only the folders of the libraries it links (target_link_libraries)\"\n")
      endif()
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
