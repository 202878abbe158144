# SPDX-License-Identifier: MIT
# expect_output(<stdout> <stderr> <status> <command>...): runs the command and
# fails unless it writes exactly those bytes and ends with that status. The
# bytes are given in hex and caught in files: execute_process would drop the
# carriage return of a CR LF pair from a captured string.
#
# As a test: cmake -Dout=<hex> [-Derr=<hex>] [-Dstatus=<n>]
#            -P expect_output.cmake [--] <command>...
# Without the --, CMake itself takes a --help or --version meant for the
# command. The status is 0 and standard error empty unless given.
function(expect_output out_hex err_hex status)
	string(RANDOM LENGTH 12 tag)
	set(base ${CMAKE_CURRENT_BINARY_DIR}/expect_output-${tag})
	execute_process(COMMAND ${ARGN} INPUT_FILE /dev/null
		OUTPUT_FILE ${base}.out ERROR_FILE ${base}.err
		RESULT_VARIABLE got)
	file(READ ${base}.out got_out HEX)
	file(READ ${base}.err got_err HEX)
	file(READ ${base}.out out)
	file(READ ${base}.err err)
	file(REMOVE ${base}.out ${base}.err)

	string(TOLOWER "${out_hex}" out_hex)
	string(TOLOWER "${err_hex}" err_hex)
	if(NOT got_out STREQUAL out_hex)
		message(FATAL_ERROR "${ARGN}: wrote ${got_out} on standard output, not ${out_hex}:\n${out}")
	endif()
	if(NOT got_err STREQUAL err_hex)
		message(FATAL_ERROR "${ARGN}: wrote ${got_err} on standard error, not ${err_hex}: ${err}")
	endif()
	if(NOT got STREQUAL status)
		message(FATAL_ERROR "${ARGN}: ended with ${got}, not ${status}")
	endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	if(NOT DEFINED status)
		set(status 0)
	endif()
	# The command is every argument after the script's own name and the --.
	set(command)
	set(start 0)
	math(EXPR last "${CMAKE_ARGC} - 1")
	foreach(i RANGE ${last})
		if(start AND i GREATER_EQUAL start)
			list(APPEND command "${CMAKE_ARGV${i}}")
		elseif(NOT start AND "${CMAKE_ARGV${i}}" STREQUAL "-P")
			math(EXPR start "${i} + 2")
			if("${CMAKE_ARGV${start}}" STREQUAL "--")
				math(EXPR start "${start} + 1")
			endif()
		endif()
	endforeach()
	expect_output("${out}" "${err}" "${status}" ${command})
endif()
