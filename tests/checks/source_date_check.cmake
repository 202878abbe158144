# SPDX-License-Identifier: MIT
# cmake -Dsource=<folder> -Dbuild=<folder> -Dgenerator=<name>
#       -Dcompiler=<c++> -P source_date_check.cmake
# The same release is dated the same wherever it is built from, a git
# checkout, an export or a tarball: a build configured here, whatever its
# last commit, dates itself to the second, and its man page to the day, from
# the newest changelog entry. The dates expected are read here with date(1),
# not with the reader that the build asks, which they check.
cmake_minimum_required(VERSION 3.25)

# date_of(<sign-off date> <format> <var>): that date as date(1) reads it.
function(date_of signoff format var)
	execute_process(COMMAND date -u -d "${signoff}" "+${format}"
		OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
		COMMAND_ERROR_IS_FATAL ANY)
	set(${var} "${date}" PARENT_SCOPE)
endfunction()

file(STRINGS ${source}/packaging/changelog.in signoff REGEX "^ -- "
	LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" signoff "${signoff}")
date_of("${signoff}" "%Y-%m-%d %H:%M:%S" date)
string(SUBSTRING "${date}" 0 10 day)

file(REMOVE_RECURSE "${build}")
execute_process(
	COMMAND ${CMAKE_COMMAND} -E env --unset=SOURCE_DATE_EPOCH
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
if(NOT log MATCHES "salutation: dated ${date} UTC, from the newest entry of packaging/changelog.in")
	message(FATAL_ERROR "configure does not date the build ${date} UTC, from the changelog:\n${log}")
endif()

# The release, before any build, reads the version and the date the same
# way: here from a changelog whose newest entry is signed off after
# midnight east of Greenwich, the day before in UTC, above an older entry
# dated later; and SOURCE_DATE_EPOCH still sets another date.
set(newest "Mon, 14 Dec 2026 01:30:00 +0200")
date_of("${newest}" "%s" newest_epoch)
file(WRITE ${build}/changelog.in "salutation (2.0.0) unstable; urgency=medium

  * The newest.

 -- @SALUTATION_MAINTAINER@  ${newest}

salutation (1.0.0) unstable; urgency=medium

  * An older one, dated later.

 -- @SALUTATION_MAINTAINER@  Wed, 16 Dec 2026 12:00:00 +0000
")
foreach(case "--unset=SOURCE_DATE_EPOCH|2.0.0 ${newest_epoch}"
		"SOURCE_DATE_EPOCH=1000000000|2.0.0 1000000000")
	string(REPLACE "|" ";" case "${case}")
	list(GET case 0 setting)
	list(GET case 1 expected)
	execute_process(
		COMMAND ${CMAKE_COMMAND} -E env ${setting} ${CMAKE_COMMAND}
			-Dchangelog=${build}/changelog.in
			-P ${source}/cmake/source_date.cmake
		OUTPUT_VARIABLE printed ERROR_VARIABLE printed
		OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT printed STREQUAL expected)
		message(FATAL_ERROR "with ${setting}, the release reads '${printed}' from ${build}/changelog.in, not '${expected}'")
	endif()
endforeach()
file(REMOVE_RECURSE "${build}")
