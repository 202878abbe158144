# SPDX-License-Identifier: MIT
# The release's files and the architectures' names, as the tables beside
# this file say them: the one reader of them in CMake.

# salutation_architecture(<debian> <column> <var>): one of the names of the
# architecture Debian calls <debian>, as packaging/architectures gives it,
# or nothing where it has none, or no such architecture is there.
function(salutation_architecture debian column var)
	file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/architectures rows
		REGEX "^(debian|${debian})[ \t]")
	set(value "")
	if(rows)
		list(GET rows 0 header)
		string(REGEX REPLACE "[ \t]+" ";" header "${header}")
		list(FIND header ${column} at)
		if(at LESS 0)
			message(FATAL_ERROR "packaging/architectures has no column ${column}")
		endif()
		list(LENGTH rows count)
		if(count EQUAL 2)
			list(GET rows 1 row)
			string(REGEX REPLACE "[ \t]+" ";" row "${row}")
			list(GET row ${at} value)
		endif()
	endif()
	if(value STREQUAL "-")
		set(value "")
	endif()
	set(${var} "${value}" PARENT_SCOPE)
endfunction()

# salutation_artifact(<artifact> <var> [VERSION <version>] [ARCH <debian>]
#                     [FOLDER <var>]): the artifact's path in a release, as
# packaging/artifacts names it, with the version and the architecture's
# names put in; and for an archive, the one folder it holds everything in,
# named as the archive is without its ending, which starts at the first dot
# after the last value put in.
function(salutation_artifact artifact var)
	cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION;ARCH;FOLDER" "")
	file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/artifacts row
		REGEX "^${artifact}[ \t]")
	if(NOT row MATCHES "^[^ \t]+[ \t].*[ \t]([^ \t]+)$")
		message(FATAL_ERROR "packaging/artifacts has no artifact ${artifact}")
	endif()
	set(path ${CMAKE_MATCH_1})
	set(pattern ${path})
	string(REPLACE "{version}" "${arg_VERSION}" path "${path}")
	# Debian's own name is the one given, whether the table knows it or
	# not: an architecture that it does not know still names its own
	# packages.
	string(REPLACE "{debian}" "${arg_ARCH}" path "${path}")
	while(path MATCHES "{([a-z]+)}")
		set(column ${CMAKE_MATCH_1})
		salutation_architecture("${arg_ARCH}" ${column} value)
		if(value STREQUAL "")
			message(FATAL_ERROR "${artifact}: no {${column}} for the architecture '${arg_ARCH}'")
		endif()
		string(REPLACE "{${column}}" "${value}" path "${path}")
	endwhile()
	set(${var} "${path}" PARENT_SCOPE)
	if(arg_FOLDER)
		string(REGEX MATCH "\\.[^}]*$" ending "${pattern}")
		string(LENGTH "${path}" length)
		string(LENGTH "${ending}" cut)
		math(EXPR length "${length} - ${cut}")
		string(SUBSTRING "${path}" 0 ${length} folder)
		set(${arg_FOLDER} "${folder}" PARENT_SCOPE)
	endif()
endfunction()
