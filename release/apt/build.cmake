# SPDX-License-Identifier: MIT
# The Debian package of a Linux build, where dpkg is here: the control
# file, but for what only the packed files tell (their size, and, for a
# dynamic program, the libraries it needs), and how make_deb.cmake makes it.
if(WIN32 OR NOT DPKG)
	return()
endif()
salutation_artifact(deb salutation_deb VERSION ${PROJECT_VERSION}
	ARCH ${salutation_arch})
list(APPEND salutation_shared salutation_deb)

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/description.txt description)
list(TRANSFORM description PREPEND " ")
list(JOIN description "\n" description)
set(arch ${salutation_arch})
configure_file(${CMAKE_CURRENT_LIST_DIR}/control.in control @ONLY)
salutation_installed(program deb program_path program_mode)
salutation_installed(overrides deb overrides_path overrides_mode)
list(APPEND salutation_package_commands COMMAND ${CMAKE_COMMAND}
	-Dbuild=${PROJECT_BINARY_DIR} -Dconfig=$<CONFIG>
	-Depoch=${salutation_epoch} -Dwork=${CMAKE_CURRENT_BINARY_DIR}/staging
	-Dcontrol=${CMAKE_CURRENT_BINARY_DIR}/control
	-Doverrides=${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
	-Doverrides_path=${overrides_path} -Dprogram=${program_path}
	-Dstatic=$<STREQUAL:${salutation_libc},musl>
	-Doutput=${salutation_packages}/${salutation_deb}
	-P ${CMAKE_CURRENT_LIST_DIR}/make_deb.cmake)
