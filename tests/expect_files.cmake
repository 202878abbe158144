# SPDX-License-Identifier: MIT
# expect_files(<folder> <file>...): fails unless the folder holds exactly
# these files, named relative to it.
function(expect_files dir)
	file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/*")
	list(SORT found)
	set(wanted ${ARGN})
	list(SORT wanted)
	if(NOT found STREQUAL wanted)
		message(FATAL_ERROR "${dir} holds ${found}, not ${wanted}")
	endif()
endfunction()
