# SPDX-License-Identifier: MIT
# cmake -Dbuild=<folder> -Dconfig=<config> -Depoch=<seconds> -Dwork=<folder>
#       -Dpkgbuild=<file> -Dlicense=<file> -Dcarch=<pacman's architecture>
#       -Dpackager=<name> -Doutput=<file> -P make_pacman.cmake
# Makes the pacman package with makepkg, from the PKGBUILD that
# release/pacman/PKGBUILD.in configured, in <work>: the build's stripped
# install in stage/, the licence beside it. makepkg runs as
# release/pacman/run-makepkg runs it, in a fixed folder, as a user who is
# not root, dated the source's date; it makes every folder and file with
# umask 022, and packs them owned by root, in sorted order: the bytes owe
# nothing to the builder.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)

file(REMOVE_RECURSE ${work})
install_copy(${build} "${config}" /usr DESTDIR ${work}/stage STRIP)
file(COPY_FILE ${pkgbuild} ${work}/PKGBUILD)
file(COPY_FILE ${license} ${work}/LICENSE)

get_filename_component(name ${output} NAME)
get_filename_component(folder ${output} DIRECTORY)
file(MAKE_DIRECTORY ${work}/made ${folder})
execute_process(
	COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
		"PACKAGER=${packager}"
		${CMAKE_CURRENT_LIST_DIR}/run-makepkg ${carch} ${work}
		${work}/made --nodeps
	OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
if(NOT status EQUAL 0)
	message(FATAL_ERROR "makepkg failed (${status}):\n${said}")
endif()
if(NOT EXISTS ${work}/made/${name})
	file(GLOB made RELATIVE ${work}/made ${work}/made/*)
	message(FATAL_ERROR "makepkg made '${made}', not ${name}:\n${said}")
endif()
file(RENAME ${work}/made/${name} ${output})
