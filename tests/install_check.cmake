# Installs the build into a scratch prefix: exactly the program and its man
# page land there, and the installed program runs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)

file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}"
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${prefix}" "${prefix}/*")
list(SORT installed)
set(wanted bin/salutation share/man/man1/salutation.1)
if(NOT installed STREQUAL wanted)
	message(FATAL_ERROR "installed ${installed}, not ${wanted}")
endif()

string(HEX "Hm a kaj se onda pise,\n" remark)
expect_run(${remark} "" 0 "${prefix}/bin/salutation")
