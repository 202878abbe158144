# SPDX-License-Identifier: MIT
# The C library the program is linked with, and how. Starting is all this
# program does, so it is a static PIE: no dynamic loader and no shared
# libraries to map, yet its address is still randomised. On musl it starts
# in a fraction of glibc's time, since glibc's static start-up touches twice
# the pages; glibc is the fallback where musl is not installed.
include(CheckCXXSourceCompiles)
include(CheckCXXSourceRuns)
include(CheckLinkerFlag)
include(CMakePushCheckState)

# The program each library is tried with: one line written, as the
# program writes its own.
set(salutation_libc_probe [[
	#include <stdio.h>
	int main() { return puts("") == EOF; }
]])

# salutation_pick_libc(<setting> <musl works> <glibc works> <libc> <error>):
# the choice, given SALUTATION_LIBC and what links and runs here: <libc> is
# musl or glibc for a static PIE on that library, or empty for an ordinary
# dynamic PIE. A library asked for by name that cannot be used sets <error>
# instead: a build that quietly lost its library would pass every test.
function(salutation_pick_libc setting musl_works glibc_works libc error)
	set(pick "")
	set(why "")
	if(setting STREQUAL "musl" AND NOT musl_works)
		set(why "SALUTATION_LIBC is musl, but musl cannot link and run a static PIE here (Debian's musl-tools)")
	elseif(setting STREQUAL "glibc" AND NOT glibc_works)
		set(why "SALUTATION_LIBC is glibc, but this toolchain cannot link a static PIE on glibc")
	elseif(musl_works AND NOT setting STREQUAL "glibc")
		set(pick musl)
	elseif(glibc_works AND NOT setting STREQUAL "musl")
		set(pick glibc)
	endif()
	set(${libc} "${pick}" PARENT_SCOPE)
	set(${error} "${why}" PARENT_SCOPE)
endfunction()

# musl, as Debian's musl-dev installs it: beside the system's own library,
# in a folder of its own, named for the architecture (as the cross
# toolchain gives it, or as this machine's with -musl for -gnu). Debian has
# no C++ library for musl; the program needs none, only the C library, the
# compiler's own headers (stddef.h and the like) and libgcc. Defines
# salutation::musl and sets <var> if a program linked so runs here, or under
# the emulator of a cross build.
function(salutation_try_musl var)
	set(${var} OFF PARENT_SCOPE)
	if((CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR) OR
	   NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
		return()
	endif()
	if(salutation_musl_folder)
		set(triple ${salutation_musl_folder})
	elseif(CMAKE_LIBRARY_ARCHITECTURE MATCHES "-gnu")
		string(REPLACE "-gnu" "-musl" triple ${CMAKE_LIBRARY_ARCHITECTURE})
	else()
		set(triple ${CMAKE_SYSTEM_PROCESSOR}-linux-musl)
	endif()
	find_path(include stdio.h NO_CACHE NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
		PATHS /usr/include/${triple} /usr/lib/musl/include)
	find_path(lib rcrt1.o NO_CACHE NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
		PATHS /usr/lib/${triple} /usr/lib/musl/lib)
	if(NOT include OR NOT lib)
		return()
	endif()
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=include
		OUTPUT_VARIABLE compiler_include OUTPUT_STRIP_TRAILING_WHITESPACE)
	execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-libgcc-file-name
		OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)

	# Linked by hand, start files included: musl-gcc's own specs make a
	# dynamic PIE of -static-pie. rcrt1.o relocates the program itself at
	# start. Some compilers' -static-pie still names glibc's dynamic loader
	# (Debian 12's for arm and mips), so the link says there is none. The
	# C library and libgcc each need the other (on arm, libgcc's division
	# by zero raises a signal), so they are searched as a group. No -z
	# pack-relative-relocs: musl 1.2.3 does not apply packed relocations,
	# and such a program dies at its first start.
	add_library(salutation::musl INTERFACE IMPORTED GLOBAL)
	set_target_properties(salutation::musl PROPERTIES
		INTERFACE_COMPILE_OPTIONS "-nostdinc;SHELL:-isystem ${include};SHELL:-isystem ${compiler_include};-fno-exceptions;-fno-rtti;-fPIE"
		INTERFACE_LINK_OPTIONS "-nostdlib;-static-pie;LINKER:--no-dynamic-linker;${lib}/rcrt1.o;${lib}/crti.o"
		INTERFACE_LINK_LIBRARIES "$<LINK_GROUP:RESCAN,${lib}/libc.a,${libgcc}>;${lib}/crtn.o")

	# Run, not only linked: a musl that cannot start a program is no
	# better than none.
	cmake_push_check_state(RESET)
	set(CMAKE_REQUIRED_LIBRARIES salutation::musl)
	set(CMAKE_REQUIRED_QUIET ON)
	check_cxx_source_runs("${salutation_libc_probe}" musl_runs)
	cmake_pop_check_state()
	set(${var} ${musl_runs} PARENT_SCOPE)
endfunction()

# glibc: sets <var> if this toolchain links a static PIE on it.
function(salutation_try_glibc var)
	cmake_push_check_state(RESET)
	set(CMAKE_REQUIRED_FLAGS -fPIE)
	set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
	set(CMAKE_REQUIRED_QUIET ON)
	check_cxx_source_compiles("${salutation_libc_probe}"
		glibc_links_static_pie)
	cmake_pop_check_state()
	set(${var} ${glibc_links_static_pie} PARENT_SCOPE)
endfunction()

# salutation_choose_libc(): sets salutation_libc to musl, glibc or nothing
# and says which, and why where it is not the first choice.
function(salutation_choose_libc)
	set(why "")
	set(musl_works OFF)
	set(glibc_works OFF)
	if(WIN32)
		return()
	elseif(NOT SALUTATION_STATIC)
		set(why "SALUTATION_STATIC is off")
	elseif(SALUTATION_SANITIZE)
		set(why "the sanitizers need their shared runtime")
	else()
		if(NOT SALUTATION_LIBC STREQUAL "glibc")
			salutation_try_musl(musl_works)
		endif()
		if(NOT musl_works AND NOT SALUTATION_LIBC STREQUAL "musl")
			salutation_try_glibc(glibc_works)
		endif()
	endif()
	if(NOT why)
		salutation_pick_libc(${SALUTATION_LIBC} ${musl_works} ${glibc_works}
			salutation_libc error)
		if(error)
			message(FATAL_ERROR "${error}")
		endif()
		if(NOT musl_works AND NOT SALUTATION_LIBC STREQUAL "glibc")
			set(why "no musl here that links and runs a static PIE (Debian's musl-tools)")
		endif()
		if(NOT salutation_libc)
			set(why "${why}; nor can this toolchain link a static PIE on glibc")
		endif()
	endif()

	if(salutation_libc STREQUAL "glibc")
		# Packed relative relocations: glibc's static PIE relocates itself
		# at every start, and this cuts that work by a seventh of the run.
		check_linker_flag(CXX LINKER:-z,pack-relative-relocs
			linker_packs_relocs)
		set(salutation_pack_relocs ${linker_packs_relocs} PARENT_SCOPE)
	endif()

	# For the benchmark, which says what it measures.
	set(salutation_libc_used "${salutation_libc}" CACHE INTERNAL
		"The C library of the static program; empty if it is dynamic")
	if(salutation_libc)
		set(how "${salutation_libc}, static PIE")
	else()
		set(how "the system's, dynamic PIE")
	endif()
	if(why)
		string(REGEX REPLACE "^; " "" why "${why}")
		set(how "${how} (${why})")
	endif()
	message(STATUS "salutation: C library: ${how}")
	set(salutation_libc ${salutation_libc} PARENT_SCOPE)
endfunction()

# salutation_link(<target> [DYNAMIC]): links the target as a static PIE on
# the chosen C library, or, with DYNAMIC or where none was chosen, as an
# ordinary PIE on the system's. Relocated data is read-only before the
# program runs (full RELRO) either way.
include(CheckPIESupported)
function(salutation_link target)
	cmake_parse_arguments(PARSE_ARGV 1 link "DYNAMIC" "" "")
	if(WIN32)
		return()
	endif()
	target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
	if(link_DYNAMIC OR NOT salutation_libc)
		check_pie_supported()
		set_target_properties(${target} PROPERTIES
			POSITION_INDEPENDENT_CODE ON)
	elseif(salutation_libc STREQUAL "musl")
		target_link_libraries(${target} PRIVATE salutation::musl)
		# musl's static start-up leaves RELRO to the program.
		target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/relro.cpp)
	else()
		# Not POSITION_INDEPENDENT_CODE: its -pie would undo -static-pie.
		target_compile_options(${target} PRIVATE -fPIE)
		target_link_options(${target} PRIVATE -static-pie)
		if(salutation_pack_relocs)
			target_link_options(${target} PRIVATE
				LINKER:-z,pack-relative-relocs)
		endif()
	endif()
endfunction()
