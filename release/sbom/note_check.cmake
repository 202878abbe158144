# SPDX-License-Identifier: MIT
# cmake -Dreadelf=<binutils' readelf> -Dprogram=<path> -Dbuild=<folder> -Dconfig=<config>
#       -Dscratch=<folder> -Dinstalled=<path under the prefix>
#       -Dname=<name> -Dversion=<version> -P note_check.cmake
# The program carries its note, .note.package, as readelf -n reads it: JSON
# that holds the program's name and version and nothing else. So does the
# program that a stripped install puts under a scratch prefix, as every
# package ships it. ld only warns of a note that is not JSON, and writes
# none: only reading the note back shows that it is there.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)

function(check path what)
	execute_process(COMMAND ${readelf} -n ${path}
		OUTPUT_VARIABLE notes COMMAND_ERROR_IS_FATAL ANY)
	# As binutils 2.40 prints the note, whose owner is FDO.
	if(NOT notes MATCHES "\n +FDO +0x[0-9a-f]+\tFDO_PACKAGING_METADATA\n +Packaging Metadata: ([^\n]*)")
		message(FATAL_ERROR "${what} ${path} carries no package note (.note.package):\n${notes}")
	endif()
	set(note "${CMAKE_MATCH_1}")
	string(JSON type ERROR_VARIABLE error TYPE "${note}")
	if(error OR NOT type STREQUAL "OBJECT")
		message(FATAL_ERROR "${what} ${path} has a package note that is no JSON object: ${note}")
	endif()
	string(JSON fields LENGTH "${note}")
	string(JSON got_name ERROR_VARIABLE error GET "${note}" name)
	string(JSON got_version ERROR_VARIABLE error GET "${note}" version)
	if(NOT fields EQUAL 2 OR NOT got_name STREQUAL name OR NOT got_version STREQUAL version)
		message(FATAL_ERROR "${what} ${path} has the package note ${note}, not one of the name ${name} and the version ${version} alone")
	endif()
	message(STATUS "${what} ${path}: ${note}")
endfunction()

check(${program} "the program")
file(REMOVE_RECURSE ${scratch})
install_copy(${build} "${config}" ${scratch} STRIP)
check(${scratch}/${installed} "the stripped install's program")
file(REMOVE_RECURSE ${scratch})
