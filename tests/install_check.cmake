# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix: exactly the listed files land
# there, and the installed program runs.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_files.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)

file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}"
	OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)

string(REPLACE "|" ";" files "${files}")
expect_files("${prefix}" ${files})
expect_run("${out}" "" 0 "${prefix}/bin/salutation")
