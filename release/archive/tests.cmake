# SPDX-License-Identifier: MIT
# The .tar.gz's test: its files, with modes and owners, in its one folder,
# and its program unpacked and run.
if(WIN32 OR NOT python)
	return()
endif()
add_test(NAME package_tgz
	COMMAND ${package_check} --root ${salutation_archive}
		--unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-tgz --runs program
		${salutation_packages}/${salutation_tgz} archive -- ${emulator})
set_tests_properties(package_tgz PROPERTIES ${package_test})
