# SPDX-License-Identifier: MIT
# salutation_harden(<target> [DYNAMIC]): the protections every build of the
# program gets, and, unless DYNAMIC is given or SALUTATION_STATIC is off, a
# static PIE where the toolchain can link one.
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)
include(CheckPIESupported)

# A sanitized build needs the sanitizers' shared runtime.
if(NOT WIN32 AND SALUTATION_STATIC AND NOT SALUTATION_SANITIZE)
	set(CMAKE_REQUIRED_FLAGS -fPIE)
	set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
	check_cxx_source_compiles([[
		#include <cstdio>
		int main() { return std::puts("") == EOF; }
	]] SALUTATION_CAN_LINK_STATIC_PIE)
	unset(CMAKE_REQUIRED_FLAGS)
	unset(CMAKE_REQUIRED_LINK_OPTIONS)
	if(NOT SALUTATION_CAN_LINK_STATIC_PIE)
		message(STATUS "salutation: the toolchain cannot link a static PIE; linking an ordinary PIE")
	endif()
	# Packed relative relocations: a static PIE relocates itself at every
	# start, and this cuts that work by a seventh of the whole run.
	check_linker_flag(CXX LINKER:-z,pack-relative-relocs
		SALUTATION_CAN_PACK_RELOCS)
	set(salutation_static_pie ${SALUTATION_CAN_LINK_STATIC_PIE})
else()
	set(salutation_static_pie OFF)
endif()

function(salutation_harden target)
	cmake_parse_arguments(PARSE_ARGV 1 harden "DYNAMIC" "" "")
	target_compile_options(${target} PRIVATE -fstack-protector-strong)
	# The fortified functions need the optimiser to see buffer sizes.
	target_compile_definitions(${target} PRIVATE
		$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)

	if(WIN32)
		# Everything from the compiler linked in: the program needs no
		# DLL that not every Windows has. Loaded at a random address,
		# and with its data unable to run as code.
		target_link_options(${target} PRIVATE
			-static LINKER:--dynamicbase LINKER:--nxcompat)
		# No link time in the header: the same commit, the same bytes.
		target_link_options(${target} PRIVATE
			LINKER:--no-insert-timestamp)
		return()
	endif()

	target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
	# Starting is all this program does, so a static PIE is the fastest
	# form that keeps address randomisation: no dynamic loader, no shared
	# libraries to map and relocate.
	if(salutation_static_pie AND NOT harden_DYNAMIC)
		# Not POSITION_INDEPENDENT_CODE: its -pie would undo -static-pie.
		target_compile_options(${target} PRIVATE -fPIE)
		target_link_options(${target} PRIVATE -static-pie)
		if(SALUTATION_CAN_PACK_RELOCS)
			target_link_options(${target} PRIVATE
				LINKER:-z,pack-relative-relocs)
		endif()
	else()
		check_pie_supported()
		set_target_properties(${target} PROPERTIES
			POSITION_INDEPENDENT_CODE ON)
	endif()
endfunction()
