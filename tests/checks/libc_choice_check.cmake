# SPDX-License-Identifier: MIT
# The choice of C library for every setting and every state of musl: musl
# asked for by name that does not work stops the configure, so that a
# build cannot lose it and still pass; asked for none, the build takes musl
# where it works, else glibc; and the sanitizers, whose runtime is shared,
# always take glibc.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/libc.cmake)

# setting, musl works, sanitized = the choice, or error.
set(rows
	"auto ON OFF=musl"
	"auto OFF OFF=glibc"
	"auto ON ON=glibc"
	"musl ON OFF=musl"
	"musl OFF OFF=error"
	"musl ON ON=error"
	"glibc ON OFF=glibc"
	"glibc OFF OFF=glibc"
	"glibc OFF ON=glibc")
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
