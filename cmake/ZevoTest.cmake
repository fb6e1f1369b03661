# zevo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#               [RESOURCE_LOCK <resource>])
# Builds one GoogleTest executable and registers its cases with CTest.
# Label "threaded" marks suites that also run under ThreadSanitizer. Cases of
# suites that name the same RESOURCE_LOCK never run at the same time.
function(zevo_add_test name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  set(_props TIMEOUT 120)
  if(T_LABELS)
    list(APPEND _props LABELS "${T_LABELS}")
  endif()
  if(T_RESOURCE_LOCK)
    list(APPEND _props RESOURCE_LOCK "${T_RESOURCE_LOCK}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${_props}
    EXTRA_ARGS --gtest_color=no)
endfunction()

# zevo_add_wall_clock_step_test(<test executable target>)
# Runs the run-loop contract's wall-clock case of the executable once more under
# libfaketime, which steps CLOCK_REALTIME (and only it) while the case runs. Without
# libfaketime (Debian package faketime) the case is only ever skipped.
find_file(ZEVO_FAKETIME_LIBRARY libfaketime.so.1
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime /usr/lib/faketime NO_DEFAULT_PATH)
function(zevo_add_wall_clock_step_test target)
  if(NOT ZEVO_FAKETIME_LIBRARY)
    message(STATUS "libfaketime not found: ${target}'s wall-clock step case is skipped")
    return()
  endif()
  set(env
    "LD_PRELOAD=${ZEVO_FAKETIME_LIBRARY}"
    "FAKETIME_TIMESTAMP_FILE=${CMAKE_CURRENT_BINARY_DIR}/${target}.faketime"
    "FAKETIME_NO_CACHE=1"
    "DONT_FAKE_MONOTONIC=1")
  if(ZEVO_SANITIZE STREQUAL "address")
    # libfaketime is preloaded ahead of the sanitizer runtime.
    list(APPEND env "ASAN_OPTIONS=detect_leaks=1:verify_asan_link_order=0")
  endif()
  add_test(NAME ${target}.wall_clock_step COMMAND ${target} --gtest_filter=*WallClockStep*)
  set_tests_properties(${target}.wall_clock_step PROPERTIES ENVIRONMENT "${env}" TIMEOUT 60)
endfunction()
