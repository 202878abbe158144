# SPDX-License-Identifier: MIT
# The pacman package of a Linux build on musl, for the architectures that
# Arch Linux and its ports ship, of the static program alone: it names no
# package it needs. make_pacman.cmake makes it with makepkg, from the
# PKGBUILD that PKGBUILD.in configures.
if(WIN32)
	return()
endif()
salutation_architecture(${salutation_arch} pacman pacman_arch)
find_program(MAKEPKG makepkg)
find_program(BSDTAR bsdtar)
find_program(ZSTD zstd)
if(NOT pacman_arch OR NOT salutation_libc STREQUAL "musl")
	return()
endif()
if(NOT MAKEPKG OR NOT BSDTAR OR NOT ZSTD)
	if(SALUTATION_REQUIRE_ALL_TESTS)
		message(FATAL_ERROR "salutation: no makepkg, bsdtar or zstd (Debian's makepkg, libarchive-tools and zstd), so no pacman package is made, and SALUTATION_REQUIRE_ALL_TESTS is on")
	endif()
	message(STATUS "salutation: no makepkg, bsdtar or zstd (Debian's makepkg, libarchive-tools and zstd), so no pacman package is made")
	return()
endif()
salutation_artifact(pacman-package salutation_pacman VERSION ${PROJECT_VERSION}
	ARCH ${salutation_arch})
set(salutation_pacman_arch ${pacman_arch})
list(APPEND salutation_shared salutation_pacman salutation_pacman_arch)
# Said within a PKGBUILD's double quotes.
string(REGEX REPLACE "([\\\"$`])" "\\\\\\1" pkgdesc "${PROJECT_DESCRIPTION}")
# The PKGBUILD's install lines: each file that the package holds, as
# packaging/installed says it, from stage/, where make_pacman.cmake stages
# the build's install under the package's prefix; the licence, which the
# install does not hold, from the project's LICENSE, which it lays beside.
salutation_holds(pacman pacman_held)
salutation_holds(install pacman_staged)
set(install_lines "")
foreach(pacman_file IN LISTS pacman_held)
	salutation_installed(${pacman_file} pacman pacman_path pacman_mode PACKAGE $pkgname)
	if(pacman_file IN_LIST pacman_staged)
		set(pacman_from stage/${pacman_path})
	elseif(pacman_file STREQUAL "licence")
		set(pacman_from LICENSE)
	else()
		message(FATAL_ERROR "packaging/installed: the pacman package holds ${pacman_file}, which neither the install nor make_pacman.cmake lays out")
	endif()
	string(REGEX REPLACE "^0" "" pacman_mode ${pacman_mode})
	set(pacman_line "install -Dm${pacman_mode} ${pacman_from}")
	set(pacman_to "\"$pkgdir/${pacman_path}\"")
	# Wrapped before the destination where it would not fit in 80 columns
	# after its tab, which counts 8.
	string(LENGTH "${pacman_line} ${pacman_to}" pacman_length)
	if(pacman_length GREATER 72)
		list(APPEND install_lines "\t${pacman_line} \\\n\t\t${pacman_to}")
	else()
		list(APPEND install_lines "\t${pacman_line} ${pacman_to}")
	endif()
endforeach()
list(JOIN install_lines "\n" install_lines)
configure_file(${CMAKE_CURRENT_LIST_DIR}/PKGBUILD.in pacman/PKGBUILD @ONLY)
list(APPEND salutation_package_commands COMMAND ${CMAKE_COMMAND}
	-Dbuild=${PROJECT_BINARY_DIR} -Dconfig=$<CONFIG>
	-Depoch=${salutation_epoch}
	-Dwork=${CMAKE_CURRENT_BINARY_DIR}/staging/pacman
	-Dpkgbuild=${CMAKE_CURRENT_BINARY_DIR}/pacman/PKGBUILD
	-Dlicense=${PROJECT_SOURCE_DIR}/LICENSE
	-Dcarch=${pacman_arch} "-Dpackager=${SALUTATION_MAINTAINER}"
	-Doutput=${salutation_packages}/${salutation_pacman}
	-P ${CMAKE_CURRENT_LIST_DIR}/make_pacman.cmake)
