# SPDX-License-Identifier: MIT
# cmake -DREADME=... -DFILE=... -P readme_holds_file.cmake fails unless the
# README holds FILE whole, so that the example a reader copies is the one
# that builds and runs.
file(READ "${README}" readme)
file(READ "${FILE}" example)
string(FIND "${readme}" "${example}" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${README} does not hold ${FILE} as it is: copy the file into its block")
endif()
