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
# binutils' readelf, which reads the notes of every architecture's
# programs: LLVM's, which a clang build finds, names no type of this note.
function(gnu_readelf result readelf)
	execute_process(COMMAND ${readelf} --version
		OUTPUT_VARIABLE said ERROR_QUIET RESULT_VARIABLE status)
	if(NOT status EQUAL 0 OR NOT said MATCHES "^GNU readelf")
		set(${result} FALSE PARENT_SCOPE)
	endif()
endfunction()
find_program(GNU_READELF readelf VALIDATOR gnu_readelf
	DOC "binutils' readelf, which reads the package note of every architecture's programs")
if(NOT GNU_READELF)
	salutation_untested("no readelf of binutils, so the program's package note is not read back")
	return()
endif()
salutation_installed(program install installed mode)
add_test(NAME package_note
	COMMAND ${CMAKE_COMMAND} -Dreadelf=${GNU_READELF}
		-Dprogram=$<TARGET_FILE:salutation> -Dbuild=${PROJECT_BINARY_DIR}
		-Dconfig=$<CONFIG> -Dscratch=${CMAKE_CURRENT_BINARY_DIR}/note-install
		-Dinstalled=${installed} -Dname=${PROJECT_NAME}
		-Dversion=${PROJECT_VERSION}
		-P ${CMAKE_CURRENT_LIST_DIR}/note_check.cmake)
# Every install writes its record into the build's folder, which each test
# that installs moves aside and back: one at a time.
set_tests_properties(package_note PROPERTIES RESOURCE_LOCK install_record)
if(TEST install)
	set_property(TEST install APPEND PROPERTY RESOURCE_LOCK install_record)
endif()
