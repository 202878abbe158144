# SPDX-License-Identifier: MIT
# The Debian package's tests: its files, with modes and owners, and its
# fields, and its program unpacked and run; and Debian's own checks.
if(WIN32)
	return()
endif()
if(NOT salutation_deb)
	salutation_untested("no dpkg, so no Debian package is made or checked")
	return()
endif()
set(deb ${salutation_packages}/${salutation_deb})
# A static program needs no other package; a dynamic one needs libc6.
if(salutation_libc STREQUAL "musl")
	set(depends "^$")
else()
	set(depends "^libc6 ")
endif()
if(python)
	add_test(NAME package_deb
		COMMAND ${package_check}
			--field Package=^salutation$
			--field Version=^${PROJECT_VERSION}$
			--field Section=^utils$ --field Depends=${depends}
			--field Recommends=^${salutation_keyring_package}$
			--unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-deb --runs program
			${deb} deb -- ${emulator})
	set_tests_properties(package_deb PROPERTIES ${package_test})
endif()
find_program(LINTIAN lintian)
if(LINTIAN)
	add_test(NAME package_lintian
		COMMAND ${LINTIAN} --fail-on error,warning ${deb})
	set_tests_properties(package_lintian PROPERTIES ${package_test} TIMEOUT 300)
else()
	salutation_untested("no lintian, so Debian's own checks of the package do not run")
endif()
