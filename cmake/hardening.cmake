# SPDX-License-Identifier: MIT
# salutation_harden(<target> [DYNAMIC]): the protections every build of the
# program gets, and its linking: a static PIE on the C library that
# cmake/libc.cmake chose, unless DYNAMIC is given or none was chosen.
include(CheckPIESupported)

function(salutation_harden target)
	cmake_parse_arguments(PARSE_ARGV 1 harden "DYNAMIC" "" "")
	target_compile_options(${target} PRIVATE -fstack-protector-strong)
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
		return()
	endif()

	# Full RELRO: relocated data read-only before the program runs.
	target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
	if(harden_DYNAMIC OR NOT salutation_libc)
		check_pie_supported()
		set_target_properties(${target} PROPERTIES
			POSITION_INDEPENDENT_CODE ON)
	elseif(salutation_libc STREQUAL musl)
		target_link_libraries(${target} PRIVATE salutation::musl)
		# musl's static start-up leaves RELRO to the program.
		target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/relro.cpp)
	else()
		# Not POSITION_INDEPENDENT_CODE: its -pie would undo -static-pie.
		target_compile_options(${target} PRIVATE -fPIE)
		target_link_options(${target} PRIVATE -static-pie)
		if(SALUTATION_CAN_PACK_RELOCS)
			target_link_options(${target} PRIVATE
				LINKER:-z,pack-relative-relocs)
		endif()
	endif()
endfunction()
