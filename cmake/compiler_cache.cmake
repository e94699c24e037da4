# SPDX-License-Identifier: MIT
# Compiles through ccache when it is installed and the caller chose no
# launcher of their own, so that the trees of one checkout, and checkouts at
# other paths, share what they compiled.
#
# ccache is told the source directory as its base: paths under it reach the
# compiler relative to the build directory, so that the same source compiles
# to the same command in any clone.  The build directory's own path would
# still be hashed, since debug information records it; mapping the source
# directory to "." in that information lets ccache leave it out.  Turn
# VORPA_CCACHE_ACROSS_CLONES off for a tree whose objects must record
# absolute paths (clang's coverage mapping does): ccache then keeps that
# tree's results to this checkout.
option(VORPA_CCACHE "Compile through ccache when it is installed" ON)
option(VORPA_CCACHE_ACROSS_CLONES
  "Share ccache's results with checkouts at other paths (debug information records paths relative to the source directory)"
  ON)

if(VORPA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VORPA_CCACHE_PROGRAM ccache)
  if(VORPA_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER
      ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${VORPA_CCACHE_PROGRAM})
    if(VORPA_CCACHE_ACROSS_CLONES)
      add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
    endif()
    message(STATUS "Compiling through ${VORPA_CCACHE_PROGRAM}")
  endif()
endif()
