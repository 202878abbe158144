# SPDX-License-Identifier: MIT
# Debian's own checks of the package: any error or warning fails.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/packaged.cmake)

packaged("${package}" "${built}")
execute_process(COMMAND "${lintian}" --fail-on error,warning "${package}"
	COMMAND_ERROR_IS_FATAL ANY)
