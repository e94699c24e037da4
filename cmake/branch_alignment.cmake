# SPDX-License-Identifier: MIT
# Flags that keep jumps, calls and returns from crossing or ending on a
# 32-byte boundary, so that a loop's timing does not hinge on where the
# linker happens to place it (CPUs with the Skylake JCC erratum, among
# others, slow down such branches).  VORPA_BRANCH_ALIGNMENT_FLAGS is empty
# when VORPA_ALIGN_BRANCHES is off or the toolchain offers no such flags.

include(CheckCXXSourceCompiles)

set(VORPA_BRANCH_ALIGNMENT_FLAGS "")
if(VORPA_ALIGN_BRANCHES)
  # GNU as takes the options through -Wa; clang's integrated assembler
  # takes the same alignment as a driver flag of its own.
  set(_vorpa_candidates
    "-Wa,-malign-branch-boundary=32 -Wa,-malign-branch=jcc+fused+jmp+call+ret+indirect"
    "-mbranches-within-32B-boundaries")
  set(_vorpa_index 0)
  foreach(_vorpa_flags IN LISTS _vorpa_candidates)
    set(CMAKE_REQUIRED_FLAGS "${_vorpa_flags} -Werror")
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("int main() { return 0; }" VORPA_BRANCH_ALIGNMENT_${_vorpa_index})
    unset(CMAKE_REQUIRED_FLAGS)
    unset(CMAKE_REQUIRED_QUIET)
    if(VORPA_BRANCH_ALIGNMENT_${_vorpa_index})
      separate_arguments(VORPA_BRANCH_ALIGNMENT_FLAGS UNIX_COMMAND "${_vorpa_flags}")
      break()
    endif()
    math(EXPR _vorpa_index "${_vorpa_index} + 1")
  endforeach()
  if(VORPA_BRANCH_ALIGNMENT_FLAGS)
    message(STATUS "Branches aligned to 32-byte boundaries: ${VORPA_BRANCH_ALIGNMENT_FLAGS}")
  else()
    message(STATUS "Branches not aligned: the toolchain has no flags for it")
  endif()
endif()
