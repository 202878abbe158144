# SPDX-License-Identifier: MIT
# salutation_harden(<target>): the protections every build of the program
# gets, beyond those of its link (cmake/libc.cmake): with those, what
# Debian's hardening=+all gives its own programs.
function(salutation_harden target)
	target_compile_options(${target} PRIVATE -fstack-protector-strong)
	# A format string that is not a literal, with no arguments, is an
	# error.
	target_compile_options(${target} PRIVATE -Wformat -Werror=format-security)
	# The fortified functions need the optimiser to see buffer sizes. A
	# level the builder set stands; any the compiler sets by default is
	# replaced, not redefined. musl has no fortified functions, so there
	# this does nothing; its twins on glibc still get them.
	if(NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
		target_compile_options(${target} PRIVATE
			"$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
	endif()

	if(WIN32)
		# Everything from the compiler linked in: the program needs no
		# DLL that not every Windows has. Loaded at a random address,
		# and with its data unable to run as code.
		target_link_options(${target} PRIVATE
			-static LINKER:--dynamicbase LINKER:--nxcompat)
		# No link time in the header: the same commit, the same bytes.
		target_link_options(${target} PRIVATE
			LINKER:--no-insert-timestamp)
		# The protector's and the fortified functions' code is in
		# libssp, which MinGW links, statically here, only when the
		# link too names the protector.
		target_link_options(${target} PRIVATE -fstack-protector-strong)
	endif()
endfunction()
