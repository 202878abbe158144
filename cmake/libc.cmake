# SPDX-License-Identifier: MIT
# The C library the program is linked with, and how. Starting is all this
# program does, so it is a static PIE: no dynamic loader and no shared
# libraries to map, yet its address is still randomised. On musl it starts
# in a fraction of glibc's time, since glibc's static start-up touches twice
# the pages; glibc is the fallback where musl is not installed.
#
# Sets salutation_libc to musl or glibc, for a static PIE on that library,
# or to nothing, for an ordinary PIE on the system's C library.
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)
include(CMakePushCheckState)

set(SALUTATION_LIBC auto CACHE STRING
	"C library of the static program: musl, glibc, or auto (musl where installed)")
set_property(CACHE SALUTATION_LIBC PROPERTY STRINGS auto musl glibc)
if(NOT SALUTATION_LIBC MATCHES "^(auto|musl|glibc)$")
	message(FATAL_ERROR "SALUTATION_LIBC is '${SALUTATION_LIBC}', not auto, musl or glibc")
endif()

function(salutation_choose_libc)
	set(salutation_libc "")
	set(why "")
	if(WIN32)
		return()
	elseif(NOT SALUTATION_STATIC)
		set(why "SALUTATION_STATIC is off")
	elseif(SALUTATION_SANITIZE)
		set(why "the sanitizers need their shared runtime")
	endif()

	# musl, as Debian's musl-dev installs it: beside the system's own library,
	# under the same multiarch name with -musl for -gnu. Debian has no C++
	# library for musl; the program needs none, only the C library, the
	# compiler's own headers (stddef.h and the like) and libgcc. Found on the
	# build machine and tried there, so not for a cross build.
	if(NOT why AND NOT SALUTATION_LIBC STREQUAL glibc AND
	   NOT CMAKE_CROSSCOMPILING AND CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
		if(CMAKE_LIBRARY_ARCHITECTURE MATCHES "-gnu")
			string(REPLACE "-gnu" "-musl" triple ${CMAKE_LIBRARY_ARCHITECTURE})
		else()
			set(triple ${CMAKE_SYSTEM_PROCESSOR}-linux-musl)
		endif()
		find_path(SALUTATION_MUSL_INCLUDE stdio.h NO_DEFAULT_PATH
			PATHS /usr/include/${triple} /usr/lib/musl/include
			DOC "musl's headers")
		find_path(SALUTATION_MUSL_LIB rcrt1.o NO_DEFAULT_PATH
			PATHS /usr/lib/${triple} /usr/lib/musl/lib
			DOC "musl's start files and libc.a")
		if(SALUTATION_MUSL_INCLUDE AND SALUTATION_MUSL_LIB)
			execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
				OUTPUT_VARIABLE compiler_include
				OUTPUT_STRIP_TRAILING_WHITESPACE)
			execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
				OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
			set(lib ${SALUTATION_MUSL_LIB})

			# Linked by hand, start files included: musl-gcc's own specs
			# make a dynamic PIE of -static-pie. rcrt1.o relocates the
			# program itself at start. No -z pack-relative-relocs: musl
			# 1.2.3 does not apply packed relocations, and such a program
			# dies at its first start.
			add_library(salutation::musl INTERFACE IMPORTED)
			set_target_properties(salutation::musl PROPERTIES
				INTERFACE_COMPILE_OPTIONS "-nostdinc;SHELL:-isystem ${SALUTATION_MUSL_INCLUDE};SHELL:-isystem ${compiler_include};-fno-exceptions;-fno-rtti;-fPIE"
				INTERFACE_LINK_OPTIONS "-nostdlib;-static-pie;${lib}/rcrt1.o;${lib}/crti.o"
				INTERFACE_LINK_LIBRARIES "${lib}/libc.a;${libgcc};${lib}/crtn.o")

			# Run, not only linked: a musl that cannot start a program is
			# no better than none.
			cmake_push_check_state(RESET)
			set(CMAKE_REQUIRED_LIBRARIES salutation::musl)
			set(CMAKE_REQUIRED_QUIET ON)
			check_cxx_source_runs([[
				#include <stdio.h>
				int main() { return puts("") == EOF; }
			]] SALUTATION_MUSL_RUNS)
			cmake_pop_check_state()
			if(SALUTATION_MUSL_RUNS)
				set(salutation_libc musl)
			endif()
		endif()
		if(NOT salutation_libc)
			set(why "no musl found that links and runs a static PIE (Debian's musl-tools)")
		endif()
	elseif(NOT why AND NOT SALUTATION_LIBC STREQUAL glibc)
		set(why "musl is tried only in a native build with GCC or clang")
	endif()
	if(SALUTATION_LIBC STREQUAL musl AND NOT salutation_libc)
		message(FATAL_ERROR "SALUTATION_LIBC is musl, but ${why}")
	endif()

	# glibc: a static PIE where this toolchain can link one.
	if(NOT salutation_libc AND SALUTATION_STATIC AND NOT SALUTATION_SANITIZE)
		cmake_push_check_state(RESET)
		set(CMAKE_REQUIRED_FLAGS -fPIE)
		set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
		set(CMAKE_REQUIRED_QUIET ON)
		check_cxx_source_compiles([[
			#include <stdio.h>
			int main() { return puts("") == EOF; }
		]] SALUTATION_CAN_LINK_STATIC_PIE)
		cmake_pop_check_state()
		if(SALUTATION_CAN_LINK_STATIC_PIE)
			set(salutation_libc glibc)
			# Packed relative relocations: glibc's static PIE relocates
			# itself at every start, and this cuts that work by a seventh
			# of the whole run.
			check_linker_flag(CXX LINKER:-z,pack-relative-relocs
				SALUTATION_CAN_PACK_RELOCS)
		else()
			set(why "${why}; the toolchain cannot link a static PIE on glibc either")
		endif()
	endif()

	# For the benchmark, which says what it measures.
	set(SALUTATION_LIBC_USED "${salutation_libc}" CACHE INTERNAL
		"The C library of the static program; empty if it is dynamic")
	if(salutation_libc)
		set(how "${salutation_libc}, static PIE")
	else()
		set(how "the system's, dynamic PIE")
	endif()
	if(why)
		set(how "${how} (${why})")
	endif()
	message(STATUS "salutation: C library: ${how}")
	set(salutation_libc ${salutation_libc} PARENT_SCOPE)
endfunction()
salutation_choose_libc()
