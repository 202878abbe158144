# SPDX-License-Identifier: MIT
# The RPM package of a Linux build, for the architectures that RPM
# distributions ship, as rpm.cmake configures CPack for it and
# make_rpm.cmake runs it.
if(WIN32)
	return()
endif()
salutation_architecture(${salutation_arch} rpm rpm_arch)
find_program(RPMBUILD rpmbuild)
if(rpm_arch AND RPMBUILD)
	salutation_artifact(rpm salutation_rpm VERSION ${PROJECT_VERSION}
		ARCH ${salutation_arch})
	set(salutation_rpm_arch ${rpm_arch})
	include(${CMAKE_CURRENT_LIST_DIR}/rpm.cmake)
	list(APPEND salutation_shared salutation_rpm salutation_rpm_arch
		salutation_rpm_docs salutation_rpm_licences)
	list(APPEND salutation_package_commands COMMAND ${CMAKE_COMMAND}
		-Dcpack=${CMAKE_CPACK_COMMAND}
		-Dsettings=${CPACK_OUTPUT_CONFIG_FILE}
		-Dbuild=${PROJECT_BINARY_DIR} -Dconfig=$<CONFIG>
		-Depoch=${salutation_epoch}
		-Dwork=${CMAKE_CURRENT_BINARY_DIR}/staging/rpm
		-Doutput=${salutation_packages}/${salutation_rpm}
		-P ${CMAKE_CURRENT_LIST_DIR}/make_rpm.cmake)
elseif(rpm_arch AND SALUTATION_REQUIRE_ALL_TESTS)
	message(FATAL_ERROR "salutation: no rpmbuild (Debian's rpm), so no RPM package is made, and SALUTATION_REQUIRE_ALL_TESTS is on")
elseif(rpm_arch)
	message(STATUS "salutation: no rpmbuild (Debian's rpm), so no RPM package is made")
endif()
