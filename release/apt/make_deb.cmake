# SPDX-License-Identifier: MIT
# cmake -Dbuild=<folder> -Dconfig=<config> -Depoch=<seconds> -Dwork=<folder>
#       -Dcontrol=<file> -Doverrides=<file> -Doverrides_path=<path>
#       -Dprogram=<path> -Dstatic=1|0 -Doutput=<file> -P make_deb.cmake
# Makes the Debian package from a stripped install of the build under /usr,
# with lintian's overrides where packaging/installed puts them. Every file
# and folder in it is owned by root, has the source's date and a mode that
# owes nothing to the builder's umask: the bytes depend on the files alone,
# whoever builds them, wherever, when and on whatever file system.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)

function(run)
	execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# strip and dpkg-deb stamp this date, not the time of the build.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

set(root ${work}/deb)
file(REMOVE_RECURSE ${root})
install_copy(${build} "${config}" /usr DESTDIR ${root} STRIP)

# Debian's checker reads its overrides from the package itself.
get_filename_component(folder ${root}/${overrides_path} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${overrides} ${root}/${overrides_path})

# Debian counts a folder as 1 KiB, and a file by its KiB rounded up;
# md5sums lists each file by its path, sorted.
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
list(SORT entries)
set(size 0)
set(sums "")
foreach(entry IN LISTS entries)
	if(IS_DIRECTORY ${root}/${entry})
		math(EXPR size "${size} + 1")
	else()
		file(SIZE ${root}/${entry} bytes)
		math(EXPR size "${size} + (${bytes} + 1023) / 1024")
		file(MD5 ${root}/${entry} md5)
		string(APPEND sums "${md5}  ${entry}\n")
	endif()
endforeach()

# What a dynamic program needs, as Debian's own tool reads it; a static one
# needs nothing.
set(depends "")
if(NOT static)
	file(MAKE_DIRECTORY ${work}/shlibdeps/debian)
	file(TOUCH ${work}/shlibdeps/debian/control)
	execute_process(COMMAND dpkg-shlibdeps -O -e ${root}/${program}
		WORKING_DIRECTORY ${work}/shlibdeps
		OUTPUT_VARIABLE found ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
	string(REGEX REPLACE "^shlibs:Depends=([^\n]*).*" "Depends: \\1\n"
		depends "${found}")
endif()

file(READ ${control} fields)
string(REPLACE "\nSection: "
	"\nInstalled-Size: ${size}\n${depends}Section: " fields "${fields}")
file(MAKE_DIRECTORY ${root}/DEBIAN)
file(WRITE ${root}/DEBIAN/control "${fields}")
file(WRITE ${root}/DEBIAN/md5sums "${sums}")

run(chmod -R u=rwX,go=rX ${root})
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${root}/*)
run(touch -h -d @${epoch} ${root} ${entries})

get_filename_component(folder ${output} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(REMOVE ${output})
run(dpkg-deb --root-owner-group -Zgzip --build ${root} ${output} OUTPUT_QUIET)
