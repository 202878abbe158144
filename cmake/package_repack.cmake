# SPDX-License-Identifier: MIT
# Run by CPack on each package it has made. CPack's archives list files in
# the order the file system returns them and name the builder as their
# owner, so each package is made again from the same staged files by tools
# that write neither: entries sorted by name and owned by root, with the
# source's date and the modes the staging gave them. The bytes then depend
# on the files alone, whoever builds them, wherever and with whatever umask.
cmake_minimum_required(VERSION 3.25)

function(run)
	execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

set(staged ${CPACK_TEMPORARY_DIRECTORY})
foreach(package IN LISTS CPACK_PACKAGE_FILES)
	file(REMOVE "${package}")
	if(package MATCHES "\\.deb$")
		# Debian's own archiver, given the control files CPack wrote.
		set(tree ${CPACK_TOPLEVEL_DIRECTORY}/deb-tree)
		file(REMOVE_RECURSE ${tree})
		file(MAKE_DIRECTORY ${tree}/DEBIAN)
		# The staged folders are the package's files; the files beside
		# them, but for the parts of CPack's own .deb, its control files.
		file(GLOB entries LIST_DIRECTORIES true ${staged}/*)
		foreach(entry IN LISTS entries)
			if(IS_DIRECTORY ${entry})
				file(COPY ${entry} DESTINATION ${tree})
			elseif(NOT entry MATCHES "/(debian-binary|(control|data)\\.tar\\.[a-z]+)$")
				file(COPY ${entry} DESTINATION ${tree}/DEBIAN)
			endif()
		endforeach()
		file(STRINGS ${tree}/DEBIAN/md5sums sums)
		list(SORT sums COMPARE STRING)
		list(JOIN sums "\n" sums)
		file(WRITE ${tree}/DEBIAN/md5sums "${sums}\n")
		# CPack counts a folder by the size the file system gives it;
		# Debian counts it as 1 KiB, and a file by its KiB rounded up.
		file(GLOB_RECURSE entries LIST_DIRECTORIES true ${tree}/*)
		list(FILTER entries EXCLUDE REGEX "^${tree}/DEBIAN(/|$)")
		set(size 0)
		foreach(entry IN LISTS entries)
			if(IS_DIRECTORY ${entry})
				math(EXPR size "${size} + 1")
			else()
				file(SIZE ${entry} bytes)
				math(EXPR size "${size} + (${bytes} + 1023) / 1024")
			endif()
		endforeach()
		file(READ ${tree}/DEBIAN/control control)
		string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n"
			"\nInstalled-Size: ${size}\n" control "${control}")
		file(WRITE ${tree}/DEBIAN/control "${control}")
		run(chmod -R u=rwX,go=rX ${tree})
		run(dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package})
	elseif(package MATCHES "\\.tar\\.gz$")
		get_filename_component(top ${staged} NAME)
		run(tar --sort=name --format=gnu --owner=0 --group=0
			--numeric-owner --mtime=@$ENV{SOURCE_DATE_EPOCH}
			-C ${CPACK_TOPLEVEL_DIRECTORY} -cf ${package}.tar ${top})
		run(gzip -9n ${package}.tar)
		file(RENAME ${package}.tar.gz ${package})
	elseif(package MATCHES "\\.zip$")
		# No owner or extra times (-X), no folder entries (-D); a zip's
		# times are local, so the zone is fixed.
		file(GLOB_RECURSE files RELATIVE ${CPACK_TOPLEVEL_DIRECTORY}
			${staged}/*)
		list(SORT files COMPARE STRING)
		run(${CMAKE_COMMAND} -E env TZ=UTC0 zip -q -X -D -9 ${package}
			${files} WORKING_DIRECTORY ${CPACK_TOPLEVEL_DIRECTORY})
	else()
		message(FATAL_ERROR "no way to make ${package} again")
	endif()
endforeach()
