# SPDX-License-Identifier: MIT
# cmake -Dpackage=<file> -Droot=<folder/> -Dfiles=<path=mode|...>
#       -Dunpacked=<folder> [-Dprogram=<path> -Dout=<hex> [-Demulator=<cmd>]]
#       [-Dfields=<name|...> -D<name>=<regex>...] [-Ddocs=<path|...>]
#       -P package_check.cmake
# A package holds exactly the listed files under `root`, with their modes,
# every folder 0755, and all owned by root, or, in a zip, which keeps no
# owner, by no one; its program, unpacked, runs (under `emulator`, if
# given). A Debian or RPM package also gets the named fields of its
# metadata checked, and an RPM package the files it marks as documents.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/expect_output.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/expect_entries.cmake)

function(run var)
	execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out
		COMMAND_ERROR_IS_FATAL ANY)
	set(${var} "${out}" PARENT_SCOPE)
endfunction()

# entries(<var> <listing> <pattern> [<owner>]): each line of the listing
# that matches the pattern, as "<first match> [<owner>] <second match>".
function(entries var listing pattern)
	string(REPLACE "\n" ";" lines "${listing}")
	set(kept "")
	foreach(line IN LISTS lines)
		if(line MATCHES "${pattern}")
			list(JOIN ARGN " " owner)
			string(JOIN " " line ${CMAKE_MATCH_1} ${owner} "${CMAKE_MATCH_2}")
			string(APPEND kept "${line}\n")
		endif()
	endforeach()
	set(${var} "${kept}" PARENT_SCOPE)
endfunction()

# Each entry as "<mode> <owner> <path under root>".
set(owner 0/0)
if(package MATCHES "\\.deb$")
	run(listing dpkg-deb --fsys-tarfile "${package}"
		COMMAND tar --numeric-owner -tvf -)
	entries(listing "${listing}"
		"^([^ ]+ [0-9]+/[0-9]+) +[0-9]+ [-0-9]+ [:0-9]+ \\./(.*)$")
	set(field_query dpkg-deb -f "${package}")
elseif(package MATCHES "\\.rpm$")
	run(listing rpm -qp --qf
		"[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\n]"
		"${package}")
	set(owner root/root)
	entries(listing "${listing}" "^([^ ]+ [^ ]+) /(.*)$")
	# Each field's values, one after another.
	set(field_query rpm -qp "${package}" --qf)
	set(field_format "[%{@field@} ]")
	run(found rpm -qpd "${package}")
	string(STRIP "${found}" found)
	string(REPLACE "\n" ";" found "${found}")
	string(REPLACE "|" ";" docs "${docs}")
	if(NOT found STREQUAL docs)
		message(FATAL_ERROR "its documents are ${found}, not ${docs}")
	endif()
elseif(package MATCHES "\\.tar\\.gz$")
	run(listing tar --numeric-owner -tvzf "${package}")
	entries(listing "${listing}"
		"^([^ ]+ [0-9]+/[0-9]+) +[0-9]+ [-0-9]+ [:0-9]+ (.*)$")
elseif(package MATCHES "\\.zip$")
	run(details unzip -Zv "${package}")
	if(details MATCHES "UID/GID")
		message(FATAL_ERROR "${package} stores its builder's user and group")
	endif()
	set(owner none)
	run(listing unzip -Z "${package}")
	entries(listing "${listing}"
		"^([^ ]+) +[0-9.]+ unx +[0-9]+ [^ ]+ [^ ]+ [^ ]+ [:0-9]+ (.*)$" none)
else()
	message(FATAL_ERROR "no way to read ${package}")
endif()
string(REPLACE "|" ";" fields "${fields}")
foreach(field IN LISTS fields)
	string(CONFIGURE "${field_format}" format @ONLY)
	if(NOT format)
		set(format ${field})
	endif()
	run(value ${field_query} ${format})
	string(STRIP "${value}" value)
	if(NOT value MATCHES "${${field}}")
		message(FATAL_ERROR "${field} is '${value}', not like '${${field}}'")
	endif()
endforeach()

string(REPLACE "|" ";" files "${files}")
list(TRANSFORM files PREPEND "${root}")
expect_entries("${package}" ${owner} "${listing}" ${files})

file(REMOVE_RECURSE "${unpacked}")
file(MAKE_DIRECTORY "${unpacked}")
if(package MATCHES "\\.deb$")
	run(_ dpkg-deb -x "${package}" "${unpacked}")
else()
	file(ARCHIVE_EXTRACT INPUT "${package}" DESTINATION "${unpacked}")
endif()
if(DEFINED out)
	expect_output("${out}" "" 0 ${emulator} "${unpacked}/${root}${program}")
endif()
