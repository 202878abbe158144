# SPDX-License-Identifier: MIT
# salutation_source_stamp(<source> <var>): a checksum of every file of the
# source tree, but for build folders and git's own: builds with the same
# stamp were made from the same sources.
#
# cmake -Dsource=<folder> -Dfiles=<file|...> -Doutput=<file>
#       -P source_stamp.cmake
# writes what a build made: "source <stamp>", then each file's checksum as
# sha256sum writes it, by its name.
cmake_minimum_required(VERSION 3.25)

function(salutation_source_stamp source var)
	file(GLOB_RECURSE files RELATIVE ${source} ${source}/*)
	list(FILTER files EXCLUDE REGEX "^(build[^/]*|\\.git)/")
	list(SORT files)
	set(sums "")
	foreach(file IN LISTS files)
		file(SHA256 ${source}/${file} sum)
		string(APPEND sums "${sum}  ${file}\n")
	endforeach()
	string(SHA256 stamp "${sums}")
	set(${var} ${stamp} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	salutation_source_stamp(${source} stamp)
	set(made "source ${stamp}\n")
	string(REPLACE "|" ";" files "${files}")
	foreach(file IN LISTS files)
		file(SHA256 ${file} sum)
		get_filename_component(name ${file} NAME)
		string(APPEND made "${sum}  ${name}\n")
	endforeach()
	file(WRITE ${output} "${made}")
endif()
