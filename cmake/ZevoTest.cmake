# zevo_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#               [RESOURCE_LOCK <locks...>])
# Builds one GoogleTest executable and registers its cases with CTest.
# Label "threaded" marks suites that also run under ThreadSanitizer.
# RESOURCE_LOCK keeps the cases from running beside other tests holding the same
# lock ("zevo_client_processes": tests that start or look for client processes,
# which are found by the one built-in client bundle identifier).
function(zevo_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS;RESOURCE_LOCK" ${ARGN})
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
