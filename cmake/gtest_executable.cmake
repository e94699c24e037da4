# SPDX-License-Identifier: MIT
# One way to build a GoogleTest executable, for every test tree: the
# library's, the companion library's and the demo's.

# vorpa_gtest_executable(NAME SOURCES source... [LIBRARIES library...])
# builds NAME from the sources with the project's warnings, linked with the
# libraries and GTest::gtest_main, and makes each of its tests a CTest test
# of its own, listed when the tests run rather than at build time, with a
# 120-second timeout.  The listing has as long: under valgrind on a loaded
# machine it takes more than CMake's 5 seconds, and a listing that runs out
# of time fails the whole CTest run.
function(vorpa_gtest_executable name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  if(NOT arg_SOURCES OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vorpa_gtest_executable(${name}): SOURCES and LIBRARIES only, "
      "SOURCES not empty; got ${ARGN}")
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  target_compile_features(${name} PRIVATE cxx_std_17)
  target_compile_options(${name} PRIVATE ${VORPA_WARNINGS})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 120)
endfunction()
