# SPDX-License-Identifier: MIT
# packaged(<package> [<program>]): ends the calling check as skipped while
# the package is not made yet, or older than the program it should hold,
# so that plain ctest passes in a fresh build and never checks a stale
# package; where the test preset requires the packages, that fails instead.
macro(packaged package)
	set(why "")
	if(NOT EXISTS "${package}")
		set(why "no package ${package} yet")
	elseif(NOT "${ARGN}" STREQUAL "" AND "${ARGN}" IS_NEWER_THAN "${package}")
		set(why "the package ${package} is older than ${ARGN}")
	endif()
	if(why)
		if("$ENV{SALUTATION_PACKAGES_REQUIRED}")
			message(FATAL_ERROR "${why}")
		endif()
		message("skipped: ${why}: make it with cpack")
		return()
	endif()
endmacro()
