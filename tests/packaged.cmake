# SPDX-License-Identifier: MIT
# packaged(<package>): ends the calling check as skipped while the package
# is not made yet, so that plain ctest passes in a fresh build; where the
# test preset requires the packages, a missing one fails.
macro(packaged package)
	if(NOT EXISTS "${package}")
		if("$ENV{SALUTATION_PACKAGES_REQUIRED}")
			message(FATAL_ERROR "no package ${package}")
		endif()
		message("skipped: no package ${package} yet; make it with cpack")
		return()
	endif()
endmacro()
