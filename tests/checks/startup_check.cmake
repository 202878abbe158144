# SPDX-License-Identifier: MIT
# cmake -Denv=<env> -Dvalgrind=<valgrind> -Dprogram=<path> -Dceiling=<n>
#       -Dout=<hex> -P startup_check.cmake
# Counts the instructions the program runs under callgrind, in an empty
# environment, and fails if they are more than the ceiling. The program
# must also write `out` and succeed: one that dies early would count few.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${env} -i ${valgrind} --tool=callgrind
		--callgrind-out-file=/dev/null ${program}
	INPUT_FILE /dev/null OUTPUT_VARIABLE got_out ERROR_VARIABLE log
	RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
	message(FATAL_ERROR "${program} ended with ${status}:\n${log}")
endif()
if(NOT log MATCHES "Collected : ([0-9]+)")
	message(FATAL_ERROR "no count from callgrind:\n${log}")
endif()
set(got ${CMAKE_MATCH_1})
string(HEX "${got_out}" got_out)
if(NOT got_out STREQUAL out)
	message(FATAL_ERROR "${program} wrote ${got_out}, not ${out}")
endif()

message(STATUS "${program}: ${got} instructions; ceiling ${ceiling}")
if(got GREATER ceiling)
	message(FATAL_ERROR "${program} runs ${got} instructions to start and end, over its ceiling of ${ceiling}")
endif()
