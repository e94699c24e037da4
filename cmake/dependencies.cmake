# SPDX-License-Identifier: MIT
# What the parts beside the library share in finding their packages.

# vorpa_missing_packages(OUT TARGET PACKAGE [TARGET PACKAGE]...) sets OUT
# to the list of the Debian packages of the targets that are not defined;
# empty when all of them are.
function(vorpa_missing_packages out)
  set(missing "")
  set(pairs ${ARGN})
  while(pairs)
    list(POP_FRONT pairs target package)
    if(NOT TARGET ${target})
      list(APPEND missing ${package})
    endif()
  endwhile()
  set(${out} ${missing} PARENT_SCOPE)
endfunction()

# vorpa_skip_message(PART PACKAGES): says that PART is skipped and which
# packages to install.
function(vorpa_skip_message part)
  list(REMOVE_DUPLICATES ARGN)
  list(JOIN ARGN " " packages)
  message(STATUS "${part} skipped: install ${packages} (apt-get install ${packages}) to build it")
endfunction()

# GoogleTest, for every test tree: the library's, the companion library's
# and the demo's.
if(VORPA_BUILD_TESTS OR VORPA_BUILD_JOB_TESTS)
  find_package(GTest CONFIG QUIET)
  if(NOT GTest_FOUND)
    find_package(GTest QUIET)
  endif()
  if(NOT TARGET GTest::gtest_main)
    message(FATAL_ERROR
      "GoogleTest was not found. Install the Debian package libgtest-dev "
      "(apt-get install libgtest-dev) or configure with -DVORPA_BUILD_TESTS=OFF.")
  endif()
  include(GoogleTest)
endif()
