# SPDX-License-Identifier: MIT
# Read by CPack before it installs, strips or archives anything: the tools
# it runs then (strip, the Debian archiver) stamp the source's date instead
# of the time of the build.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
	set(ENV{SOURCE_DATE_EPOCH} ${CPACK_SALUTATION_EPOCH})
endif()

# Debian's checker reads its overrides from the package itself.
if(CPACK_GENERATOR STREQUAL "DEB")
	set(CPACK_INSTALLED_DIRECTORIES
		${CPACK_SALUTATION_SOURCE}/doc/lintian usr/share/lintian/overrides)
endif()
