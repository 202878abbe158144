# SPDX-License-Identifier: MIT
# Unpacks a package into a scratch folder: exactly the listed files are in
# it, under `root`, and the unpacked program runs (under `emulator`, if
# given). A Debian package also gets its control fields checked.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_files.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/packaged.cmake)

packaged("${package}" "${built}")

file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
if(package MATCHES "\\.deb$")
	execute_process(COMMAND dpkg-deb -x "${package}" "${unpacked}"
		COMMAND_ERROR_IS_FATAL ANY)
	foreach(field Package Version Section Depends)
		execute_process(COMMAND dpkg-deb -f "${package}" ${field}
			OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE
			COMMAND_ERROR_IS_FATAL ANY)
		if(NOT value MATCHES "${${field}}")
			message(FATAL_ERROR "${field} is '${value}', not like '${${field}}'")
		endif()
	endforeach()
else()
	file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
endif()

string(REPLACE "|" ";" files "${files}")
list(TRANSFORM files PREPEND "${root}")
expect_files("${unpacked}" ${files})
if(DEFINED out)
	expect_run("${out}" "" 0 ${emulator} "${unpacked}/${root}${program}")
endif()
