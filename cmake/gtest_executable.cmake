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
#
# Under valgrind (VORPA_VALGRIND) a process costs 1 to 2 seconds of CPU
# before its first test, so that one process a test spent most of the
# tree's time starting up.  There each executable runs instead as
# VORPA_VALGRIND_SHARDS CTest tests, GoogleTest's shards, which between them
# run every test once, each shard in one process under memcheck: a leak or
# an error fails the shard, whose output names the tests it ran.
set(VORPA_VALGRIND_SHARDS 8 CACHE STRING
  "Under valgrind, the number of processes each test executable's tests are shared among")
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
  if(NOT VORPA_VALGRIND)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 120)
    return()
  endif()
  math(EXPR last "${VORPA_VALGRIND_SHARDS} - 1")
  foreach(index RANGE ${last})
    math(EXPR shard "${index} + 1")
    set(test ${name}_shard_${shard}_of_${VORPA_VALGRIND_SHARDS})
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES TIMEOUT 900
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${VORPA_VALGRIND_SHARDS};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()
