# SPDX-License-Identifier: MIT
# A source tree that is no git checkout is still dated truly, from its
# changelog, never 1970: the man page of a build configured where git finds
# no repository carries the day of the newest changelog entry.
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${source}/packaging/changelog.in signoff REGEX "^ -- "
	LIMIT_COUNT 1)
string(REGEX REPLACE "^ -- .*  " "" signoff "${signoff}")
execute_process(COMMAND date -u -d "${signoff}" +%Y-%m-%d
	OUTPUT_VARIABLE day OUTPUT_STRIP_TRAILING_WHITESPACE
	COMMAND_ERROR_IS_FATAL ANY)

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
