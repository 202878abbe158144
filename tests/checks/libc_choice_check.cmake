# SPDX-License-Identifier: MIT
# The choice of C library for every setting and every state of the
# libraries: a library asked for by name that does not work stops the
# configure, so that a build cannot lose it and still pass; asked for none,
# the build takes the best that works.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/libc.cmake)

# setting, musl works, glibc links a static PIE = the choice, or error.
set(rows
	"auto ON ON=musl"
	"auto OFF ON=glibc"
	"auto OFF OFF="
	"musl ON ON=musl"
	"musl ON OFF=musl"
	"musl OFF ON=error"
	"musl OFF OFF=error"
	"glibc ON ON=glibc"
	"glibc OFF ON=glibc"
	"glibc ON OFF=error"
	"glibc OFF OFF=error")
foreach(row IN LISTS rows)
	string(REGEX MATCH "^([a-z]+) ([A-Z]+) ([A-Z]+)=(.*)$" _ "${row}")
	set(expected "${CMAKE_MATCH_4}")
	salutation_pick_libc(${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3}
		libc error)
	if(error)
		set(got error)
	else()
		set(got "${libc}")
	endif()
	if(NOT got STREQUAL expected)
		message(SEND_ERROR "${row}: got '${got}' ${error}")
	endif()
endforeach()
