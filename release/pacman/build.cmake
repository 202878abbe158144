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
