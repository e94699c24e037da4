cmake_minimum_required(VERSION 3.25)

# Compares the dynamic symbols a shared library defines with a list of
# mangled names, one per line ('#' starts a comment).  Linker-defined names
# and version nodes are left out.  Fails on any missing or extra symbol.
#
# Usage: cmake -DNM=nm -DLIBRARY=libvorpa.so -DEXPECTED=list.txt -P <this file>

execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_output
  RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(linker_defined _init _fini _edata _end __bss_start)
set(actual "")
string(REPLACE "\n" ";" nm_lines "${nm_output}")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@@version]"; type A marks a version node.
  if(line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) ([^@ ]+)")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    if(NOT type STREQUAL "A" AND NOT name IN_LIST linker_defined)
      list(APPEND actual ${name})
    endif()
  endif()
endforeach()

file(STRINGS ${EXPECTED} expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  string(REGEX REPLACE "#.*" "" line "${line}")
  string(STRIP "${line}" line)
  if(NOT line STREQUAL "")
    list(APPEND expected ${line})
  endif()
endforeach()

set(missing ${expected})
list(REMOVE_ITEM missing ${actual})
set(extra ${actual})
list(REMOVE_ITEM extra ${expected})
list(LENGTH actual actual_count)
list(LENGTH expected expected_count)
list(REMOVE_DUPLICATES expected)
list(LENGTH expected unique_count)
if(NOT unique_count EQUAL expected_count)
  message(FATAL_ERROR "${EXPECTED} names a symbol twice")
endif()
if(missing OR extra)
  list(JOIN missing "\n  " missing_text)
  list(JOIN extra "\n  " extra_text)
  message(FATAL_ERROR
    "Exported symbols of ${LIBRARY} differ from ${EXPECTED}\n"
    "missing:\n  ${missing_text}\nextra:\n  ${extra_text}")
endif()
message(STATUS "${actual_count} exported symbols, as listed")
