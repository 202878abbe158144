# SPDX-License-Identifier: MIT
# The Windows build's notes, and its packages: the zip, and, where Debian's
# msitools and faketime are here, the installer (msi/msi.cmake), each as
# make_windows.cmake makes it.
if(NOT WIN32)
	return()
endif()
# Notepad on older Windows shows a text file whole only with CR LF.
configure_file(${CMAKE_CURRENT_LIST_DIR}/readme.txt.in README.txt @ONLY
	NEWLINE_STYLE CRLF)
configure_file(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt
	${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)

salutation_artifact(windows-archive salutation_zip VERSION ${PROJECT_VERSION}
	FOLDER salutation_archive)
salutation_artifact(installer salutation_msi VERSION ${PROJECT_VERSION})
set(make ${CMAKE_COMMAND} -Dbuild=${PROJECT_BINARY_DIR} -Dconfig=$<CONFIG>
	-Depoch=${salutation_epoch} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/staging
	-Dtop=${salutation_archive})
list(APPEND salutation_package_commands COMMAND ${make} -Dkind=zip
	-Doutput=${salutation_packages}/${salutation_zip}
	-P ${CMAKE_CURRENT_LIST_DIR}/make_windows.cmake)

find_program(WIXL wixl)
find_program(MSIBUILD msibuild)
find_program(FAKETIME faketime)
if(WIXL AND MSIBUILD AND FAKETIME)
	include(${CMAKE_CURRENT_LIST_DIR}/msi/msi.cmake)
	salutation_msi(${PROJECT_VERSION} ${CMAKE_CURRENT_BINARY_DIR}/msi msi_settings)
	# For the release, which makes it again from the signed .exe.
	list(JOIN msi_settings "\n" lines)
	file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/msi/settings "${lines}\n")
	list(APPEND salutation_package_commands COMMAND ${make} -Dkind=msi
		${msi_settings} -Doutput=${salutation_packages}/${salutation_msi}
		-P ${CMAKE_CURRENT_LIST_DIR}/make_windows.cmake)
elseif(SALUTATION_REQUIRE_ALL_TESTS)
	message(FATAL_ERROR "salutation: no wixl, msibuild or faketime (Debian's wixl, msitools and faketime), so no installer is made, and SALUTATION_REQUIRE_ALL_TESTS is on")
else()
	message(STATUS "salutation: no wixl, msibuild or faketime (Debian's wixl, msitools and faketime), so no installer is made")
	set(salutation_msi "")
endif()
list(APPEND salutation_shared salutation_zip salutation_msi salutation_archive)
