# Included by tests/CMakeLists.txt after GoogleTest in a Windows build.

# One Wine process costs a good fraction of a second: each test program runs as one ctest test,
# all its cases in one process, instead of one process per case.
macro(gtest_discover_tests target)
  cmake_parse_arguments(_tarnwick_gtest "" "DISCOVERY_TIMEOUT" "PROPERTIES" ${ARGN})
  add_test(NAME ${target} COMMAND ${target} --gtest_brief=1)
  if(_tarnwick_gtest_PROPERTIES)
    set_tests_properties(${target} PROPERTIES ${_tarnwick_gtest_PROPERTIES})
  endif()
endmacro()
