# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix: exactly the listed files land
# there, with their modes, and the installed program runs. The build's own
# record of what the user installed, install_manifest.txt, is left as it was.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_run.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/modes.cmake)

set(manifest "${build}/install_manifest.txt")
if(EXISTS "${manifest}")
	file(READ "${manifest}" kept)
endif()

file(REMOVE_RECURSE "${prefix}")
set(install "${CMAKE_COMMAND}" --install "${build}" --prefix "${prefix}")
if(config)
	list(APPEND install --config "${config}")
endif()
execute_process(COMMAND ${install} OUTPUT_QUIET RESULT_VARIABLE status)

if(DEFINED kept)
	file(WRITE "${manifest}" "${kept}")
else()
	file(REMOVE "${manifest}")
endif()
if(NOT status EQUAL 0)
	message(FATAL_ERROR "${install} failed: ${status}")
endif()

# The owner is whoever installed.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${prefix}"
	"${prefix}/*")
execute_process(COMMAND stat -c "%A any %n" ${entries}
	WORKING_DIRECTORY "${prefix}" OUTPUT_VARIABLE listing
	COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "|" ";" files "${files}")
expect_entries("${prefix}" any "${listing}" ${files})
expect_run("${out}" "" 0 ${emulator} "${prefix}/bin/salutation")
