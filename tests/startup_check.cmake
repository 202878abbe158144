# SPDX-License-Identifier: MIT
# cmake -Denv=<env> -Dvalgrind=<valgrind> -Dprogram=<path> -Dbaseline=<path>
#       -Dceiling=<thousandths> -Dout=<hex> -P startup_check.cmake
# Counts the instructions that the program and the baseline each run under
# callgrind in an empty environment, and fails if the program's exceed the
# ceiling, in thousandths of the baseline's. The program must also write
# `out` and succeed: one that dies early would count few instructions.
cmake_minimum_required(VERSION 3.25)

function(count_instructions var command)
	execute_process(COMMAND ${env} -i ${valgrind} --tool=callgrind
			--callgrind-out-file=/dev/null ${command}
		INPUT_FILE /dev/null OUTPUT_VARIABLE out ERROR_VARIABLE log
		RESULT_VARIABLE status)
	if(NOT status STREQUAL "0")
		message(FATAL_ERROR "${command} ended with ${status}:\n${log}")
	endif()
	if(NOT log MATCHES "Collected : ([0-9]+)")
		message(FATAL_ERROR "no count from callgrind:\n${log}")
	endif()
	set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
	set(${var}_out "${out}" PARENT_SCOPE)
endfunction()

count_instructions(base ${baseline})
count_instructions(got ${program})
string(HEX "${got_out}" got_out)
if(NOT got_out STREQUAL out)
	message(FATAL_ERROR "${program} wrote ${got_out}, not ${out}")
endif()

math(EXPR limit "${base} * ${ceiling} / 1000")
message(STATUS "${program}: ${got} instructions; ${baseline}: ${base}; ceiling ${limit}")
if(got GREATER limit)
	message(FATAL_ERROR "${program} runs ${got} instructions to start and end, over its ceiling of ${limit} (${ceiling}/1000 of ${baseline}'s ${base})")
endif()
