# SPDX-License-Identifier: MIT
# cmake -Drelease=<folder> -Dsource=<checkout> -Dtargets=<target|...>
#       [-Dtarball=yes] -P check.cmake
# The release as a whole: its folder holds each target's packages, the
# source tarball where it was made from a checkout, and nothing else but a
# SHA256SUMS file that names every other file there and that
# `sha256sum -c` accepts. The source tarball holds the files of the last
# commit, and nothing else, under one folder, in sorted order, owned by
# root and dated the release's date.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/source_date.cmake)

function(run var)
	execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out
		COMMAND_ERROR_IS_FATAL ANY)
	set(${var} "${out}" PARENT_SCOPE)
endfunction()

salutation_release(${source}/packaging/changelog.in version epoch origin)
run(host dpkg --print-architecture)
string(STRIP "${host}" host)
set(wanted SHA256SUMS)
string(REPLACE "|" ";" targets "${targets}")
foreach(target IN LISTS targets)
	if(target STREQUAL "windows")
		list(APPEND wanted salutation-${version}-win32.zip)
		continue()
	elseif(target STREQUAL "release")
		set(target ${host})
	endif()
	list(APPEND wanted salutation_${version}_${target}.deb
		salutation-${version}-linux-${target}.tar.gz)
endforeach()
set(top salutation-${version})
set(source_tarball "")
if(tarball)
	set(source_tarball ${top}.tar.gz)
	list(APPEND wanted ${source_tarball})
endif()

file(GLOB files RELATIVE ${release} ${release}/*)
list(SORT wanted)
if(NOT files STREQUAL wanted)
	message(FATAL_ERROR "the release holds ${files}, not ${wanted}")
endif()
list(REMOVE_ITEM files SHA256SUMS)
file(STRINGS ${release}/SHA256SUMS sums)
list(TRANSFORM sums REPLACE "^[0-9a-f]+  " "")
if(NOT sums STREQUAL files)
	message(FATAL_ERROR "SHA256SUMS names ${sums}, and the folder holds ${files}")
endif()
execute_process(COMMAND sha256sum --strict -c SHA256SUMS
	WORKING_DIRECTORY ${release} OUTPUT_VARIABLE checked
	ERROR_VARIABLE checked RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "sha256sum -c SHA256SUMS fails:\n${checked}")
endif()
if(NOT source_tarball)
	return()
endif()

# Every entry: "<mode> <owner> <size> <date> <time> <path>", in UTC.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0
		tar --numeric-owner --full-time -tvzf ${release}/${source_tarball}
	OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP date "%Y-%m-%d %H:%M:%S" UTC)
set(paths "")
set(entries "")
foreach(entry IN LISTS listing)
	if(NOT entry MATCHES "^([-d])[-rwx]+ ([0-9]+/[0-9]+) +[0-9]+ ([-0-9]+ [:0-9]+) (.*)$")
		message(FATAL_ERROR "cannot read '${entry}'")
	endif()
	set(type ${CMAKE_MATCH_1})
	set(path ${CMAKE_MATCH_4})
	list(APPEND entries "${path}")
	if(NOT CMAKE_MATCH_2 STREQUAL "0/0")
		message(FATAL_ERROR "${path} is owned by ${CMAKE_MATCH_2}, not root")
	endif()
	if(NOT CMAKE_MATCH_3 STREQUAL date)
		message(FATAL_ERROR "${path} is dated ${CMAKE_MATCH_3}, not ${date}")
	endif()
	if(NOT path MATCHES "^${top}/")
		message(FATAL_ERROR "${path} is not in ${top}/")
	endif()
	if(type STREQUAL "-")
		string(REGEX REPLACE "^${top}/" "" path "${path}")
		list(APPEND paths "${path}")
	endif()
endforeach()
# Sorted as tar sorts them, by name within each folder: as if a slash came
# before every other character.
string(ASCII 1 first)
string(REPLACE "/" "${first}" keys "${entries}")
set(sorted ${keys})
list(SORT sorted)
if(NOT sorted STREQUAL keys)
	message(FATAL_ERROR "the entries are not in sorted order: ${entries}")
endif()

run(tracked git -C ${source} ls-tree -r --name-only HEAD)
string(REGEX REPLACE "\n$" "" tracked "${tracked}")
string(REPLACE "\n" ";" tracked "${tracked}")
list(SORT tracked)
list(SORT paths)
if(NOT paths STREQUAL tracked)
	message(FATAL_ERROR "the source tarball holds ${paths}, not the last commit's ${tracked}")
endif()
