# SPDX-License-Identifier: MIT
# cmake -Dout=<hex> [-Derr=<hex>] [-Dstatus=<n>] -P run_check.cmake [--] <command>...
# Runs the command and checks its output bytes and exit status. Without
# the --, CMake itself takes a --help or --version meant for the command.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)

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

expect_run("${out}" "${err}" "${status}" ${command})
