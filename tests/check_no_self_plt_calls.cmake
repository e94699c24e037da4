# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)

# Fails when a shared library reaches one of the functions it defines itself
# through its PLT, that is by a call that the dynamic linker could bind to
# another object's definition.
#
# Usage: cmake -DNM=nm -DOBJDUMP=objdump -DLIBRARY=libvorpa.so -P <this file>

execute_process(
  COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE nm_output
  RESULT_VARIABLE nm_result)
execute_process(
  COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
  OUTPUT_VARIABLE disassembly
  RESULT_VARIABLE objdump_result)
if(NOT nm_result EQUAL 0 OR NOT objdump_result EQUAL 0)
  message(FATAL_ERROR "${NM} or ${OBJDUMP} failed on ${LIBRARY}")
endif()

set(defined "")
string(REPLACE "\n" ";" nm_lines "${nm_output}")
foreach(line IN LISTS nm_lines)
  # "<address> <type> <name>[@@version]"; only code symbols matter.
  if(line MATCHES "^[0-9a-fA-F]+ [TtWw] ([^@ ]+)")
    list(APPEND defined ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT defined)
  message(FATAL_ERROR "${LIBRARY} defines no function")
endif()

# Every branch into the PLT: "call ... <name@plt>" or "jmp ... <name@plt>".
string(REGEX MATCHALL "<[^<>@]+@plt>" plt_targets "${disassembly}")
list(TRANSFORM plt_targets REPLACE "^<(.+)@plt>$" "\\1")
list(REMOVE_DUPLICATES plt_targets)

set(through_plt "")
foreach(name IN LISTS plt_targets)
  if(name IN_LIST defined)
    list(APPEND through_plt ${name})
  endif()
endforeach()
if(through_plt)
  list(JOIN through_plt "\n  " text)
  message(FATAL_ERROR "${LIBRARY} calls its own functions through the PLT:\n  ${text}")
endif()
list(LENGTH plt_targets plt_count)
message(STATUS "no call to the library's own functions through the PLT "
               "(${plt_count} PLT targets, all defined elsewhere)")
