# SPDX-License-Identifier: MIT
# What the release's SBOM will say of the build's program, tested in every
# build: each file that its link took, as the map beside it says, is held
# by a Debian package whose source package release/sbom/licences gives a
# licence (link.py), so that a component that the link gains stops the
# build until someone says what its licence is; and, for Linux, the
# program carries its package note, as built and as its stripped install
# holds it (note_check.cmake).
if(NOT python)
	return()
endif()
find_program(DPKG dpkg)
if(DPKG)
	add_test(NAME link_components
		COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${PROJECT_SOURCE_DIR}
			PYTHONDONTWRITEBYTECODE=1
			${python} -m release.sbom.link $<TARGET_FILE:salutation>.map)
else()
	salutation_untested("no dpkg, so what the program's link took is not named")
endif()

if(WIN32)
	return()
endif()
if(NOT CMAKE_READELF)
	salutation_untested("no readelf, so the program's package note is not read back")
	return()
endif()
salutation_installed(program install installed mode)
add_test(NAME package_note
	COMMAND ${CMAKE_COMMAND} -Dreadelf=${CMAKE_READELF}
		-Dprogram=$<TARGET_FILE:salutation> -Dbuild=${PROJECT_BINARY_DIR}
		-Dconfig=$<CONFIG> -Dscratch=${CMAKE_CURRENT_BINARY_DIR}/note-install
		-Dinstalled=${installed} -Dname=${PROJECT_NAME}
		-Dversion=${PROJECT_VERSION}
		-P ${CMAKE_CURRENT_LIST_DIR}/note_check.cmake)
