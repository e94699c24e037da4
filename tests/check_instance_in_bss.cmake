# SPDX-License-Identifier: MIT
cmake_minimum_required(VERSION 3.25)
# Instance must live in zero-initialized storage (.bss, nm type B), so that
# it is in its zero state before any code of the library runs.
#
# Usage: cmake -DNM=nm -DLIBRARY=libvorpa.so -P <this file>

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
if(NOT symbols MATCHES "\n?[0-9a-fA-F]+ B _ZN20Vp_ProgressCallbacks8InstanceE")
  message(FATAL_ERROR "Vp_ProgressCallbacks::Instance is not in .bss of ${LIBRARY}")
endif()
message(STATUS "Instance is in .bss")
