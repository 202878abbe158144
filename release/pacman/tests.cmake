# SPDX-License-Identifier: MIT
# The pacman package's test: its .PKGINFO as pacman reads it, for the
# architecture that the table names, under the MIT licence, needing no
# other package, dated the source's date; its files, with modes and owners;
# and its program unpacked and run.
if(WIN32 OR NOT salutation_pacman OR NOT python)
	return()
endif()
add_test(NAME package_pacman
	COMMAND ${package_check}
		--field pkgname=^salutation$
		--field pkgver=^${PROJECT_VERSION}-1$
		--field arch=^${salutation_pacman_arch}$
		--field license=^MIT$ --field depend=^$
		--field url=^${SALUTATION_HOMEPAGE}$
		"--field=pkgdesc=^${PROJECT_DESCRIPTION}$"
		"--field=packager=^${SALUTATION_MAINTAINER}$"
		--field builddate=^${salutation_epoch}$
		--unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-pacman --runs program
		${salutation_packages}/${salutation_pacman} pacman -- ${emulator})
set_tests_properties(package_pacman PROPERTIES ${package_test})
