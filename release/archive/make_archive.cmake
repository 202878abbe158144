# SPDX-License-Identifier: MIT
# cmake -Dbuild=<folder> -Dconfig=<config> -Depoch=<seconds> -Dwork=<folder>
#       -Dtop=<name> -Doutput=<file> -P make_archive.cmake
# Makes the .tar.gz from a stripped install of the build in its one folder,
# <top>. Every file and folder in it is owned by root, has the source's date
# and a mode that owes nothing to the builder's umask, listed sorted by
# name: the bytes depend on the files alone, whoever builds them, wherever,
# when and on whatever file system.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/tarball.cmake)

# strip stamps this date, not the time of the build.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

file(REMOVE_RECURSE ${work})
install_copy(${build} "${config}" ${work}/${top} STRIP)
execute_process(COMMAND chmod -R u=rwX,go=rX ${work} COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${work}/*)
execute_process(COMMAND touch -h -d @${epoch} ${work} ${entries}
	COMMAND_ERROR_IS_FATAL ANY)

get_filename_component(folder ${output} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(REMOVE ${output})
tarball(${work} ${top} ${epoch} ${output})
