# SPDX-License-Identifier: MIT
# cmake -Doutput=<folder> -Dsource=<folder> -Dpatterns=<file or pattern|...>
#       -P release_set.cmake
# Gathers what a release publishes into one folder, with a SHA256SUMS file
# of them all that `sha256sum -c` checks. A pattern that matches nothing is
# a target not built here, and is passed over; a package that a build made
# from other sources than these, or an older state of them, stops it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/source_stamp.cmake)

salutation_source_stamp(${source} stamp)
string(REPLACE "|" ";" patterns "${patterns}")
set(files "")
foreach(pattern IN LISTS patterns)
	file(GLOB found "${pattern}")
	foreach(file IN LISTS found)
		# The source tarball is made from the checkout itself.
		get_filename_component(folder ${file} DIRECTORY)
		if(NOT file MATCHES "/salutation-[0-9.]+\\.tar\\.gz$")
			set(made "")
			if(EXISTS ${folder}/packaging/made.sha256)
				file(STRINGS ${folder}/packaging/made.sha256 made)
			endif()
			file(SHA256 ${file} sum)
			get_filename_component(name ${file} NAME)
			if(NOT "source ${stamp}" IN_LIST made OR
			   NOT "${sum}  ${name}" IN_LIST made)
				message(FATAL_ERROR "${file} is not what its build made from the sources as they are now: make it again (its preset's workflow) first")
			endif()
		endif()
		list(APPEND files ${file})
	endforeach()
endforeach()

file(REMOVE_RECURSE ${output})
file(MAKE_DIRECTORY ${output})
set(sums "")
set(names "")
foreach(file IN LISTS files)
	get_filename_component(name ${file} NAME)
	if(name IN_LIST names)
		message(FATAL_ERROR "two files named ${name}: ${files}")
	endif()
	list(APPEND names ${name})
	file(COPY_FILE ${file} ${output}/${name})
endforeach()
list(SORT names)
foreach(name IN LISTS names)
	file(SHA256 ${output}/${name} sum)
	string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${output}/SHA256SUMS "${sums}")
message(STATUS "The release, with its checksums: ${output}")
