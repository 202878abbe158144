# SPDX-License-Identifier: MIT
# cmake -Drelease=<folder> -Dsource=<checkout> -Dtargets=<target|...>
#       [-Dtarball=yes] [-Dsigned=<key>] [-Dsigned_exe=yes] -P check.cmake
# The release as a whole: its folder holds each target's packages, the
# source tarball where it was made from a checkout, the public key, its
# signatures and the dnf repository's file where it is signed, and the
# certificate where its .exe is; the APT and the RPM repositories, each
# naming every package of its kind; the manifests for winget and Scoop where
# it has the Windows packages; and nothing else but a SHA256SUMS file that
# names every file but the repositories' and that `sha256sum -c` accepts,
# and .salutation-release, which does the same for every file in every
# folder. The source tarball holds the files of the last commit, and nothing
# else, under one folder, in sorted order, owned by root and dated the
# release's date.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/source_date.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/artifacts.cmake)

function(run var)
	execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out
		COMMAND_ERROR_IS_FATAL ANY)
	set(${var} "${out}" PARENT_SCOPE)
endfunction()

salutation_newest_entry(${source}/packaging/changelog.in version epoch origin)
run(native dpkg --print-architecture)
string(STRIP "${native}" native)
set(wanted SHA256SUMS)
set(debs "")
set(rpms "")
string(REPLACE "|" ";" targets "${targets}")
foreach(target IN LISTS targets)
	if(target STREQUAL "windows")
		# The zip and the installer, and the manifests that name them
		# for winget and Scoop, which check-manifests reads.
		list(APPEND wanted salutation-${version}-win32.zip
			salutation-${version}-win32.msi salutation.json winget)
		continue()
	elseif(target STREQUAL "native")
		set(target ${native})
	endif()
	list(APPEND debs salutation_${version}_${target}.deb)
	list(APPEND wanted salutation-${version}-linux-${target}.tar.gz)
	salutation_architecture(${target} rpm rpm)
	if(rpm)
		list(APPEND rpms salutation-${version}-1.${rpm}.rpm)
	endif()
endforeach()
list(APPEND wanted ${debs} ${rpms})
if(debs)
	list(APPEND wanted apt)
endif()
if(rpms)
	list(APPEND wanted rpm)
endif()
if(signed)
	list(APPEND wanted SHA256SUMS.asc salutation.asc salutation.gpg)
	if(rpms)
		list(APPEND wanted salutation.repo)
	endif()
endif()
if(signed_exe)
	list(APPEND wanted salutation-authenticode.pem)
endif()
set(top salutation-${version})
set(source_tarball "")
if(tarball)
	set(source_tarball ${top}.tar.gz)
	list(APPEND wanted ${source_tarball})
endif()

# The release script's list of every file of the release, by which it
# knows a release of its own.
list(APPEND wanted .salutation-release)
file(GLOB files LIST_DIRECTORIES true RELATIVE ${release} ${release}/*)
list(SORT wanted)
if(NOT files STREQUAL wanted)
	message(FATAL_ERROR "the release holds ${files}, not ${wanted}")
endif()

# Each repository names its packages, each in the pool or beside it.
foreach(deb IN LISTS debs)
	string(REGEX REPLACE ".*_([^_]+)\\.deb$" "\\1" arch ${deb})
	set(list ${release}/apt/dists/stable/main/binary-${arch}/Packages)
	file(STRINGS ${list} names REGEX "^Filename: ")
	if(NOT names STREQUAL "Filename: pool/main/s/salutation/${deb}" OR
	   NOT EXISTS ${release}/apt/pool/main/s/salutation/${deb} OR
	   NOT EXISTS ${list}.xz OR NOT EXISTS ${list}.gz)
		message(FATAL_ERROR "the APT repository's list for ${arch} names ${names}, not ${deb} in its pool")
	endif()
endforeach()
if(rpms)
	file(GLOB primary ${release}/rpm/repodata/*-primary.xml.gz)
	execute_process(COMMAND gzip -dc ${primary}
		OUTPUT_VARIABLE metadata COMMAND_ERROR_IS_FATAL ANY)
	string(REGEX MATCHALL "<location href=\"[^\"]+\"" names "${metadata}")
	list(TRANSFORM names REPLACE "<location href=\"([^\"]+)\"" "\\1")
	list(SORT names)
	list(SORT rpms)
	foreach(rpm IN LISTS rpms)
		if(NOT EXISTS ${release}/rpm/${rpm})
			set(names "")
		endif()
	endforeach()
	if(NOT names STREQUAL rpms)
		message(FATAL_ERROR "the RPM repository names ${names}, not ${rpms} beside it")
	endif()
endif()

# sums_of(<list> <files>): <list> names exactly <files>, each with its
# right sum, as `sha256sum -c` reads it.
function(sums_of list files)
	file(STRINGS ${release}/${list} sums)
	list(TRANSFORM sums REPLACE "^[0-9a-f]+  " "")
	list(SORT sums)
	if(NOT sums STREQUAL files)
		message(FATAL_ERROR "${list} names ${sums}, and the release holds ${files}")
	endif()
	execute_process(COMMAND sha256sum --strict -c ${list}
		WORKING_DIRECTORY ${release} OUTPUT_VARIABLE checked
		ERROR_VARIABLE checked RESULT_VARIABLE status)
	if(NOT status EQUAL 0)
		message(FATAL_ERROR "sha256sum -c ${list} fails:\n${checked}")
	endif()
endfunction()
# SHA256SUMS names every file that users may fetch alone: all but the
# repositories', which their own signed lists name.
file(GLOB_RECURSE every RELATIVE ${release} ${release}/*)
list(REMOVE_ITEM every .salutation-release)
list(SORT every)
set(alone ${every})
list(FILTER alone EXCLUDE REGEX "^(apt/|rpm/|SHA256SUMS)")
sums_of(SHA256SUMS "${alone}")
sums_of(.salutation-release "${every}")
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
