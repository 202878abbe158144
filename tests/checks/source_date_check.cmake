# SPDX-License-Identifier: MIT
# cmake -Dsource=<folder> -Dbuild=<folder> -Dgenerator=<name>
#       -Dcompiler=<c++> -P source_date_check.cmake
# The same release is dated the same wherever it is built from, a git
# checkout, an export or a tarball: a build configured here, whatever its
# last commit, dates itself to the second, and its man page to the day, from
# the newest changelog entry.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${source}/packaging/changelog.in signoff REGEX "^ -- "
	LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" signoff "${signoff}")
execute_process(COMMAND date -u -d "${signoff}" "+%Y-%m-%d %H:%M:%S"
	OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE
	COMMAND_ERROR_IS_FATAL ANY)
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
file(REMOVE_RECURSE "${build}")
