# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)

# Compares the dynamic symbols a shared library defines, each with its
# version node, with the Debian symbols file of the package, whose lines
# " NAME@VERSION MINVER" list them.  Linker-defined names are left out.
# Fails on any missing or extra symbol, or one in another version node.
#
# Usage: cmake -DNM=nm -DLIBRARY=libvorpa.so -DEXPECTED=libvorpa1.symbols -P <this file>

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
  # "<address> <type> <name>[@@version]"; type A is a version node itself,
  # which the symbols file lists as VERSION@VERSION.
  if(line MATCHES "^[0-9a-fA-F]* ([A-Za-z]) ([^@ ]+)(@@?([^ ]+))?")
    set(type ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(version ${CMAKE_MATCH_4})
    if(type STREQUAL "A")
      list(APPEND actual ${name}@${name})
    elseif(NOT name IN_LIST linker_defined)
      list(APPEND actual ${name}@${version})
    endif()
  endif()
endforeach()

# Symbol lines start with a space; the library's own line, "* Field:" lines
# and "#" lines do not.
file(STRINGS ${EXPECTED} expected_lines)
set(expected "")
foreach(line IN LISTS expected_lines)
  if(line MATCHES "^ ([^ ]+) ")
    list(APPEND expected ${CMAKE_MATCH_1})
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
