# SPDX-License-Identifier: MIT
# The .tar.gz of a Linux build: its stripped install in one folder, named
# as the archive is, as make_archive.cmake makes it.
if(WIN32)
	return()
endif()
salutation_artifact(linux-archive salutation_tgz VERSION ${PROJECT_VERSION}
	ARCH ${salutation_arch} FOLDER salutation_archive)
list(APPEND salutation_shared salutation_tgz salutation_archive)
list(APPEND salutation_package_commands COMMAND ${CMAKE_COMMAND}
	-Dbuild=${PROJECT_BINARY_DIR} -Dconfig=$<CONFIG>
	-Depoch=${salutation_epoch} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/staging/tgz
	-Dtop=${salutation_archive} -Doutput=${salutation_packages}/${salutation_tgz}
	-P ${CMAKE_CURRENT_LIST_DIR}/make_archive.cmake)
