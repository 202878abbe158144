# SPDX-License-Identifier: MIT
# The RPM package, as CPack's RPM generator makes it, configured into
# <this build folder>/CPackRPMConfig.cmake for make_rpm.cmake: of the
# project's stripped install under /usr, named by the table, for the
# architecture rpm_arch, with the changelog as salutation_source_date() read
# it. Every date in it is the source's, its build host a fixed name, and
# rpmbuild does nothing to a program it did not build: no stripping again,
# no debug package, no links by build ID. A static program needs nothing,
# though rpmbuild would have it need a dynamic loader.

set(CPACK_GENERATOR RPM)
set(CPACK_OUTPUT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackRPMConfig.cmake)
set(CPACK_SOURCE_OUTPUT_CONFIG_FILE
	${CMAKE_CURRENT_BINARY_DIR}/CPackRPMSourceConfig.cmake)
set(CPACK_PACKAGE_NAME salutation)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RPM_FILE_NAME ${salutation_rpm})
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${rpm_arch})
set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# CPack writes both tags: Group as rpmbuild has it where a spec has none,
# and a Vendor, which cannot be empty.
set(CPACK_RPM_PACKAGE_GROUP Unspecified)
set(CPACK_RPM_PACKAGE_VENDOR "${SALUTATION_PUBLISHER}")
set(CPACK_RPM_PACKAGE_URL "${SALUTATION_HOMEPAGE}")
file(READ ${PROJECT_SOURCE_DIR}/packaging/description.txt description)
string(STRIP "${description}" description)
set(changelog "${salutation_changelog_rpm}")
set(packager "${SALUTATION_MAINTAINER}")
# rpmbuild would read a % in them as a macro.
foreach(text description changelog packager)
	string(REPLACE "%" "%%" ${text} "${${text}}")
endforeach()
set(CPACK_RPM_PACKAGE_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${description}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog "${changelog}\n")
set(CPACK_RPM_CHANGELOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/rpm-changelog)
if(salutation_libc STREQUAL "musl")
	set(CPACK_RPM_PACKAGE_AUTOREQ no)
endif()
set(CPACK_RPM_COMPRESSION_TYPE gzip)
set(CPACK_STRIP_FILES ON)
# Installed where it is packed, with no Prefix to move it elsewhere.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# The files that RPM marks, of those packaging/installed puts in the
# package, each by its directive: the manual and the changelog as
# documents, which an install with --excludedocs leaves out, and the
# copyright, which holds the licence, as the licence, which it keeps; rpm
# -qd lists all three, rpm -qL the last. salutation_rpm_docs and
# salutation_rpm_licences hold their paths, sorted, for the package's tests.
set(CPACK_RPM_USER_FILELIST "")
set(salutation_rpm_docs "")
set(salutation_rpm_licences "")
foreach(marked manual:doc changelog:doc copyright:license)
	string(REPLACE ":" ";" marked "${marked}")
	list(GET marked 0 file)
	list(GET marked 1 directive)
	salutation_installed(${file} rpm path mode)
	list(APPEND CPACK_RPM_USER_FILELIST "%${directive} /${path}")
	list(APPEND salutation_rpm_docs /${path})
	if(directive STREQUAL "license")
		list(APPEND salutation_rpm_licences /${path})
	endif()
endforeach()
list(SORT salutation_rpm_docs)
# No folder owned that is the system's: the manual's section, and the
# folder of every section.
salutation_installed(manual rpm path mode)
get_filename_component(section /${path} DIRECTORY)
get_filename_component(sections ${section} DIRECTORY)
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION ${sections} ${section})
set(CPACK_RPM_SPEC_MORE_DEFINE "%define packager ${packager}
%define _buildhost reproducible
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _build_id_links none
%define __spec_install_post %{nil}")
include(CPack)
