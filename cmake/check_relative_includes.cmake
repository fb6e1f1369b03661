# Run at every build (target zevo_layer_check): the layers' include trees leave one
# way around them, a quoted include that climbs out of its folder ("../"). This
# fails the build on any such include in the launcher's logic or zevolib.
#   cmake -DZEVO_SOURCE_DIR=<root> -P check_relative_includes.cmake
file(GLOB_RECURSE sources
  "${ZEVO_SOURCE_DIR}/launcher/*.h" "${ZEVO_SOURCE_DIR}/launcher/*.cpp"
  "${ZEVO_SOURCE_DIR}/zevolib/*.h" "${ZEVO_SOURCE_DIR}/zevolib/*.cpp")
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*\\.\\./")
  foreach(line IN LISTS lines)
    file(RELATIVE_PATH name "${ZEVO_SOURCE_DIR}" "${source}")
    string(APPEND found "\n  ${name}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Includes that climb out of their folder (go through the layers' targets instead):${found}")
endif()
