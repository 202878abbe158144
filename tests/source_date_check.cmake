# SPDX-License-Identifier: MIT
# A source tree that is no git checkout is still dated truly, from its
# changelog, never 1970: the date arithmetic over a table of dates, then the
# man page of a build configured where git finds no repository.
cmake_minimum_required(VERSION 3.25)
include(${source}/cmake/date_epoch.cmake)

# Each date with its seconds since 1970, as `date -d <date> +%s` gives them.
set(dates
	"Thu, 01 Jan 1970 00:00:00 +0000=0"
	"Thu, 29 Feb 2024 12:00:00 +0000=1709208000"
	"Sat, 28 Feb 2026 22:00:00 -0500=1772334000"
	"Tue, 1 Dec 2026 12:00:00 +0000=1796126400"
	"Sun, 13 Dec 2026 01:30:00 +0200=1797118200"
	"Thu, 31 Dec 2026 23:59:59 +0000=1798761599"
	"Mon, 01 Mar 2100 00:00:00 +0000=4107542400"
	"13 Dec 2026=")
foreach(row IN LISTS dates)
	string(REGEX MATCH "^(.*)=(.*)$" _ "${row}")
	set(expected "${CMAKE_MATCH_2}")
	salutation_date_epoch("${CMAKE_MATCH_1}" got)
	if(NOT got STREQUAL expected)
		message(SEND_ERROR "'${CMAKE_MATCH_1}' gives '${got}', not '${expected}'")
	endif()
endforeach()

# The page shows the day of the newest changelog entry, in UTC.
file(STRINGS ${source}/doc/changelog.in signoff REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" signoff "${signoff}")
salutation_date_epoch("${signoff}" epoch)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP day "%Y-%m-%d" UTC)

file(REMOVE_RECURSE "${build}")
execute_process(
	COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
		GIT_DIR=${build}/no-repository
		${CMAKE_COMMAND} -S ${source} -B ${build} -G ${generator}
		-DCMAKE_CXX_COMPILER=${compiler} -DBUILD_TESTING=OFF
	OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "configure failed:\n${log}")
endif()
file(STRINGS ${build}/doc/salutation.1 title REGEX "^\\.TH ")
if(NOT title MATCHES " \"${day}\" ")
	message(FATAL_ERROR "the man page says '${title}', not dated ${day}:\n${log}")
endif()
if(NOT log MATCHES "salutation: dated ${day} [^\n]*changelog")
	message(FATAL_ERROR "configure does not say the date came from the changelog:\n${log}")
endif()
file(REMOVE_RECURSE "${build}")
