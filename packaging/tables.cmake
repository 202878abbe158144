# SPDX-License-Identifier: MIT
# The tables beside this file: every file of a release (artifacts), every
# architecture's names (architectures), and every file that a package
# installs (installed). The one reader of them in CMake; release/tables.py
# is Python's.

# salutation_table_rows(<table> <regex> <var>): the table's rows whose line
# the regex matches, and its header first, each a list of its columns.
function(salutation_table_rows table regex var)
	file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${table} lines
		REGEX "^[^#]")
	set(rows "")
	list(GET lines 0 header)
	foreach(line IN LISTS lines)
		if(line STREQUAL header OR line MATCHES "${regex}")
			string(REGEX REPLACE "[ \t]+" "," row "${line}")
			list(APPEND rows "${row}")
		endif()
	endforeach()
	set(${var} "${rows}" PARENT_SCOPE)
endfunction()

# salutation_column(<row> <header> <column> <var>): the row's value in that
# column, nothing for "-".
function(salutation_column row header column var)
	string(REPLACE "," ";" header "${header}")
	string(REPLACE "," ";" row "${row}")
	list(FIND header ${column} at)
	if(at LESS 0)
		message(FATAL_ERROR "no column ${column} in a table of packaging/")
	endif()
	list(GET row ${at} value)
	if(value STREQUAL "-")
		set(value "")
	endif()
	set(${var} "${value}" PARENT_SCOPE)
endfunction()

# salutation_architecture(<debian> <column> <var>): one of the names of the
# architecture Debian calls <debian>, as packaging/architectures gives it,
# or nothing where it has none, or no such architecture is there.
function(salutation_architecture debian column var)
	salutation_table_rows(architectures "^${debian}[ \t]" rows)
	set(value "")
	list(LENGTH rows count)
	if(count EQUAL 2)
		list(GET rows 0 header)
		list(GET rows 1 row)
		salutation_column(${row} ${header} ${column} value)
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
	salutation_table_rows(artifacts "^${artifact}[ \t]" rows)
	list(LENGTH rows count)
	if(NOT count EQUAL 2)
		message(FATAL_ERROR "packaging/artifacts has no artifact ${artifact}")
	endif()
	list(GET rows 0 header)
	list(GET rows 1 row)
	salutation_column(${row} ${header} name path)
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

# salutation_channels(<var>): each channel that packaging/artifacts names,
# in the order it first names them.
function(salutation_channels var)
	salutation_table_rows(artifacts "." rows)
	list(POP_FRONT rows header)
	set(channels "")
	foreach(row IN LISTS rows)
		salutation_column(${row} ${header} channel channel)
		if(channel AND NOT channel IN_LIST channels)
			list(APPEND channels ${channel})
		endif()
	endforeach()
	set(${var} "${channels}" PARENT_SCOPE)
endfunction()

# salutation_holds(<package> <var>): the files that the package holds, as
# packaging/installed names them (program, manual, ...).
function(salutation_holds package var)
	salutation_table_rows(installed "." rows)
	list(POP_FRONT rows header)
	set(files "")
	foreach(row IN LISTS rows)
		salutation_column(${row} ${header} file file)
		salutation_column(${row} ${header} in in)
		string(REPLACE "+" ";" in "${in}")
		if(NOT file STREQUAL "prefix" AND package IN_LIST in)
			list(APPEND files ${file})
		endif()
	endforeach()
	set(${var} "${files}" PARENT_SCOPE)
endfunction()

# salutation_installed(<file> <package> <path var> <mode var>
#                      [PACKAGE <name>]): where the package puts the file,
# from its root (under its prefix, where packaging/installed gives it
# one), and its mode; {package} is the package's name, salutation unless
# given.
function(salutation_installed file package path_var mode_var)
	cmake_parse_arguments(PARSE_ARGV 4 arg "" "PACKAGE" "")
	if(NOT arg_PACKAGE)
		set(arg_PACKAGE salutation)
	endif()
	salutation_table_rows(installed "^(${file}|prefix)[ \t]" rows)
	list(POP_FRONT rows header)
	set(path "")
	set(prefix "")
	foreach(row IN LISTS rows)
		salutation_column(${row} ${header} file name)
		salutation_column(${row} ${header} in in)
		string(REPLACE "+" ";" in "${in}")
		if(NOT package IN_LIST in)
			continue()
		endif()
		salutation_column(${row} ${header} path value)
		if(name STREQUAL "prefix")
			set(prefix "${value}/")
		else()
			salutation_column(${row} ${header} mode mode)
			string(REPLACE "{package}" "${arg_PACKAGE}" path "${value}")
		endif()
	endforeach()
	if(path STREQUAL "")
		message(FATAL_ERROR "packaging/installed: no ${file} in ${package}")
	endif()
	set(${path_var} "${prefix}${path}" PARENT_SCOPE)
	set(${mode_var} "${mode}" PARENT_SCOPE)
endfunction()
