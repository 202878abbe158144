# SPDX-License-Identifier: MIT
# Which host folders the guest cannot see: a build folder there would fail
# every run in the guest, so configure refuses it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/hidden_paths.cmake)

# path = the guest's folder that hides it, or nothing.
set(rows
	"/dev/shm/build-windows=/dev"
	"/run/user/0/build=/run"
	"/run=/run"
	"/proc/self=/proc"
	"/tmp/build-windows="
	"/work/main/build-windows="
	"/srv/run/build="
	"/runner/build="
	"/devices/build=")
foreach(row IN LISTS rows)
	string(REGEX MATCH "^(.*)=(.*)$" _ "${row}")
	vm_hidden_path("${CMAKE_MATCH_1}" got)
	if(NOT got STREQUAL CMAKE_MATCH_2)
		message(SEND_ERROR "${CMAKE_MATCH_1}: hidden by '${got}', not '${CMAKE_MATCH_2}'")
	endif()
endforeach()
