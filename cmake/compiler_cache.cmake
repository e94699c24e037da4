# SPDX-License-Identifier: MIT
# Compiles through ccache when it is installed and the caller chose no
# launcher of their own, so that the trees of one checkout, and checkouts at
# other paths, share what they compiled.
#
# ccache is told the source directory as its base: paths under it reach the
# compiler relative to the build directory, so that the same source compiles
# to the same command in any clone and in any tree at the same depth
# (build/PRESET).  The build directory's own path would still be hashed,
# since debug information records it: the source directory is mapped to "."
# in that information, and ccache leaves the directory out of its hash
# (CCACHE_NOHASHDIR), so that trees compiled alike, such as default and
# valgrind, share their objects.  Such an object may name another tree's
# directory as where it was compiled, at the same depth, which debuggers
# resolve to the same sources.  Turn VORPA_CCACHE_ACROSS_CLONES off for a
# tree whose objects must record absolute paths (clang's coverage mapping
# does): ccache then keeps that tree's results to its own directory.
option(VORPA_CCACHE "Compile through ccache when it is installed" ON)
option(VORPA_CCACHE_ACROSS_CLONES
  "Share ccache's results with checkouts at other paths (debug information records paths relative to the source directory)"
  ON)

if(VORPA_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(VORPA_CCACHE_PROGRAM ccache)
  if(VORPA_CCACHE_PROGRAM)
    set(hash_dir "")
    if(VORPA_CCACHE_ACROSS_CLONES)
      set(hash_dir CCACHE_NOHASHDIR=1)
      add_compile_options(-fdebug-prefix-map=${PROJECT_SOURCE_DIR}=.)
    endif()
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} ${hash_dir} ${VORPA_CCACHE_PROGRAM})
    message(STATUS "Compiling through ${VORPA_CCACHE_PROGRAM}")
  endif()
endif()
