# SPDX-License-Identifier: MIT
# The Debian package of a Linux build, where dpkg is here: the control
# file, but for what only the packed files tell (their size, and, for a
# dynamic program, the libraries it needs), and how make_deb.cmake makes it.
if(WIN32 OR NOT DPKG)
	return()
endif()
salutation_artifact(deb salutation_deb VERSION ${PROJECT_VERSION}
	ARCH ${salutation_arch})
list(APPEND salutation_shared salutation_deb salutation_keyring_package)

file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/description.txt description)
list(TRANSFORM description PREPEND " ")
list(JOIN description "\n" description)
set(arch ${salutation_arch})
# The keyring package that it recommends, by the name packaging/artifacts
# gives it.
salutation_table_rows(artifacts "^keyring-package[ \t]" rows)
list(GET rows 0 header)
list(GET rows 1 row)
salutation_column(${row} ${header} package salutation_keyring_package)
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
