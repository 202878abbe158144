# SPDX-License-Identifier: MIT
# Packages of the install tree: a Debian package and a .tar.gz on Linux, a
# .zip on Windows. Each is the same bytes whenever the same commit is built.

set(SALUTATION_MAINTAINER "salutation maintainers <maintainers@salutation.example>"
	CACHE STRING "Who answers for the packages, as Name <address>")
set(SALUTATION_HOMEPAGE "https://salutation.example/"
	CACHE STRING "The project's home page, named in the packages")

set(CPACK_SALUTATION_EPOCH ${salutation_epoch})
set(CPACK_SALUTATION_SOURCE ${PROJECT_SOURCE_DIR})

set(CPACK_PACKAGE_NAME salutation)
set(CPACK_PACKAGE_VENDOR "salutation maintainers")
set(CPACK_PACKAGE_CONTACT ${SALUTATION_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
	"formal Croatian salutation for the addressee's gender")
set(CPACK_PACKAGE_DESCRIPTION_FILE ${PROJECT_SOURCE_DIR}/doc/description.txt)
set(CPACK_STRIP_FILES ON)
# CPack's tools and the staged files get the source's date and fixed modes,
# and each package is made again in an order and with owners that owe
# nothing to the machine: the same source gives the same bytes.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/package_env.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staged.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_repack.cmake)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
	OWNER_READ OWNER_WRITE OWNER_EXECUTE
	GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The generators, and the archives' names, which their tests need too.
if(WIN32)
	set(salutation_archive salutation-${PROJECT_VERSION}-win32)
	set(CPACK_GENERATOR ZIP)
else()
	set(salutation_archive salutation-${PROJECT_VERSION}-Linux)
	set(CPACK_GENERATOR DEB TGZ)
	set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
	set(CPACK_DEBIAN_PACKAGE_SECTION utils)
	set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
	set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${SALUTATION_HOMEPAGE})
	# Depends as the binary needs them: none for a static one.
	set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
set(CPACK_PACKAGE_FILE_NAME ${salutation_archive})

include(CPack)
