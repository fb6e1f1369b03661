# The layers of the tree are CMake targets, and a target's headers are reachable
# only through the targets that link it:
#
#   zevo_target_headers(<target> <header>...)
#
# makes each header (a path relative to the current CMakeLists.txt) visible as
# "<folder>/<header>" - <folder> being the current folder relative to the source
# root, e.g. "launcher/link/zevo_link.h" - in an include tree of the target's own
# (<build>/include/<target>/, symbolic links to the sources), which becomes the
# target's include directory (PUBLIC; INTERFACE for a header-only target). There is
# no include directory for the source root, so a source that includes a header of
# a target it does not link (a layer above its own, desktop/, a Qt header in the
# logic) fails to compile. Link the targets whose headers your public headers
# include PUBLIC, all others PRIVATE.
function(zevo_target_headers target)
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  # Rebuilt from the list at every configuration, so a header taken off the list
  # (or moved) is no longer reachable by its old path.
  file(REMOVE_RECURSE "${root}/${folder}")
  foreach(header IN LISTS ARGN)
    set(source "${CMAKE_CURRENT_SOURCE_DIR}/${header}")
    if(NOT EXISTS "${source}")
      message(FATAL_ERROR "zevo_target_headers(${target}): no header ${folder}/${header}")
    endif()
    get_filename_component(dir "${root}/${folder}/${header}" DIRECTORY)
    file(MAKE_DIRECTORY "${dir}")
    file(CREATE_LINK "${source}" "${root}/${folder}/${header}" SYMBOLIC)
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()

# The one way around the include trees, a relative include out of a folder, is
# refused by a check that runs at every build.
add_custom_target(zevo_layer_check ALL
  COMMAND ${CMAKE_COMMAND} -DZEVO_SOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check_relative_includes.cmake
  COMMENT "Checking that no include climbs out of its folder"
  VERBATIM)
