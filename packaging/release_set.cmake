# SPDX-License-Identifier: MIT
# cmake -Doutput=<folder> -Dpatterns=<file or pattern|...> -P release_set.cmake
# Gathers what a release publishes into one folder, with a SHA256SUMS file
# of them all that `sha256sum -c` checks. A pattern that matches nothing is
# a target not built here, and is passed over.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" patterns "${patterns}")
set(files "")
foreach(pattern IN LISTS patterns)
	file(GLOB found "${pattern}")
	list(APPEND files ${found})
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
