# SPDX-License-Identifier: MIT
# cmake -Dbuild=<folder> -Dconfig=<config> -Dscratch=<folder>
#       -Dout=<hex> [-Demulator=<cmd>] -Dpackage_check=<command>
#       -P install_check.cmake
# Installs the build into a scratch prefix, under a umask that hides
# everything from others, under one that lets the group write, and into a
# prefix named relative to the folder it runs in: exactly the files that
# packaging/installed says an install holds land there, with their modes, every folder the install made is
# rwxr-xr-x, one that was there before keeps its mode, and the installed
# program runs. The build's own record of what the user installed,
# install_manifest.txt, which an uninstall reads, is left as it was, even
# one that root wrote and the user cannot.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/expect_output.cmake)

# check(<umask> <prefix> <mode of the prefix after> [<folder it is in>])
function(check mask prefix prefix_mode)
	install_copy(${build} "${config}" ${prefix} UMASK ${mask} IN "${ARGN}")
	if(ARGN)
		set(prefix ${ARGN}/${prefix})
	endif()
	# What a package would hold, read as package.py reads a package.
	execute_process(COMMAND ${package_check} ${prefix} install
		RESULT_VARIABLE status ERROR_VARIABLE faults)
	if(NOT status EQUAL 0)
		message(FATAL_ERROR "under umask ${mask}, ${faults}")
	endif()
	execute_process(COMMAND stat -c %A ${prefix}
		OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT mode STREQUAL prefix_mode)
		message(FATAL_ERROR "under umask ${mask}, ${prefix} is ${mode}, not ${prefix_mode}")
	endif()
	expect_output("${out}" "" 0 ${emulator} ${prefix}/bin/salutation)
endfunction()

set(manifest ${build}/install_manifest.txt)
if(EXISTS ${manifest})
	file(READ ${manifest} record)
endif()

file(REMOVE_RECURSE ${scratch})
# A prefix that was there, for the user alone.
file(MAKE_DIRECTORY ${scratch}/own)
file(CHMOD ${scratch}/own DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
	OWNER_EXECUTE)
check(077 ${scratch}/own drwx------)
# A prefix that the install makes, and the folder above it too.
check(002 ${scratch}/made/prefix drwxr-xr-x)
execute_process(COMMAND stat -c %A ${scratch}/made
	OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL drwxr-xr-x)
	message(FATAL_ERROR "under umask 002, the install made ${scratch}/made ${mode}")
endif()
check(022 stage drwxr-xr-x ${scratch})
file(REMOVE_RECURSE ${scratch})

if(DEFINED record)
	file(READ ${manifest} after)
	if(NOT after STREQUAL record)
		message(FATAL_ERROR "the installs changed ${manifest}:\n${after}")
	endif()
elseif(EXISTS ${manifest})
	message(FATAL_ERROR "the installs left ${manifest}, which no install of the user's made")
endif()
