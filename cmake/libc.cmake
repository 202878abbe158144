# SPDX-License-Identifier: MIT
# The C library the program is linked with, and how. Starting is all this
# program does, so where musl is installed it is a static PIE on musl: no
# dynamic loader and no shared libraries to map, yet its address is still
# randomised, and it starts in a fraction of the time. Without musl, it is
# an ordinary dynamic PIE on the system's glibc, as Debian builds its own
# programs: smaller on disk, slower to start, and in need of the system's
# C library. A static program means musl; glibc's static PIE, which
# nothing shipped, is not made.
include(CheckCXXSourceRuns)
include(CMakePushCheckState)

# The program musl is tried with: one line written, as the program writes
# its own.
set(salutation_libc_probe [[
	#include <stdio.h>
	int main() { return puts("") == EOF; }
]])

# salutation_pick_libc(<setting> <musl works> <sanitized> <libc> <error>):
# the choice, given SALUTATION_LIBC, whether musl links and runs a static
# PIE here, and whether the build has sanitizers, whose runtime is a shared
# library on glibc: <libc> is musl, for a static PIE, or glibc, for a
# dynamic one. musl asked for by name that cannot be used sets <error>
# instead: a build that quietly lost its library would pass every test.
function(salutation_pick_libc setting musl_works sanitized libc error)
	set(pick glibc)
	set(why "")
	if(setting STREQUAL "musl" AND sanitized)
		set(why "SALUTATION_LIBC is musl, but the sanitizers need glibc's shared runtime")
	elseif(setting STREQUAL "musl" AND NOT musl_works)
		set(why "SALUTATION_LIBC is musl, but musl cannot link and run a static PIE here (Debian's musl-tools)")
	elseif(musl_works AND NOT sanitized AND NOT setting STREQUAL "glibc")
		set(pick musl)
	endif()
	set(${libc} ${pick} PARENT_SCOPE)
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

# salutation_choose_libc(): sets salutation_libc to musl or glibc and says
# which, and why where it is not the first choice.
function(salutation_choose_libc)
	if(WIN32)
		return()
	endif()
	set(sanitized OFF)
	if(SALUTATION_SANITIZE)
		set(sanitized ON)
	endif()
	set(musl_works OFF)
	if(NOT sanitized AND NOT SALUTATION_LIBC STREQUAL "glibc")
		salutation_try_musl(musl_works)
	endif()
	salutation_pick_libc(${SALUTATION_LIBC} ${musl_works} ${sanitized}
		salutation_libc error)
	# musl is proved by running what it links, which a cross build does
	# only under its emulator: name what is missing, not musl.
	if(error AND NOT sanitized AND CMAKE_CROSSCOMPILING AND
	   NOT CMAKE_CROSSCOMPILING_EMULATOR)
		set(error "SALUTATION_LIBC is musl, which is proved only by running a program linked with it, and this cross build has no emulator to run one: ${salutation_qemu} (Debian's qemu-user-static)")
	endif()
	if(error)
		message(FATAL_ERROR "${error}")
	endif()

	# For the benchmark, which says what it measures.
	set(salutation_libc_used "${salutation_libc}" CACHE INTERNAL
		"The C library of the program: musl (static) or glibc (dynamic)")
	if(salutation_libc STREQUAL "musl")
		set(how "musl, static PIE")
	else()
		set(how "glibc, dynamic PIE")
		# Why, where it was not asked for by name.
		if(sanitized AND SALUTATION_LIBC STREQUAL "auto")
			string(APPEND how " (the sanitizers need their shared runtime)")
		elseif(SALUTATION_LIBC STREQUAL "auto")
			string(APPEND how " (no musl here that links and runs a static PIE: Debian's musl-tools)")
		endif()
	endif()
	message(STATUS "salutation: C library: ${how}")
	set(salutation_libc ${salutation_libc} PARENT_SCOPE)
endfunction()

# salutation_link(<target> [DYNAMIC]): links the target as a static PIE on
# musl where that was chosen, or, with DYNAMIC or where glibc was, as an
# ordinary PIE on the system's glibc. Relocated data is read-only before
# the program runs (full RELRO) either way.
include(CheckPIESupported)
function(salutation_link target)
	cmake_parse_arguments(PARSE_ARGV 1 link "DYNAMIC" "" "")
	# The link's own record of the members it took from each archive,
	# beside the program, of which the release's SBOM names each
	# component: it changes no byte of the program.
	target_link_options(${target} PRIVATE "LINKER:-Map=$<TARGET_FILE:${target}>.map")
	# In the C locale: ld writes the map's headings in the builder's
	# language, and the release reads the map by its headings, which must
	# be the same on every machine.
	set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK "${CMAKE_COMMAND} -E env LC_ALL=C")
	if(WIN32)
		return()
	endif()
	# What the program is, in the note that coredump handlers read
	# (.note.package): only what holds in every package, archive and image
	# that ships these same bytes, and so no packaging type, distribution
	# or architecture.
	# LINKER: would split the JSON at its commas.
	set(note "{\"name\":\"${PROJECT_NAME}\",\"version\":\"${PROJECT_VERSION}\"}")
	target_link_options(${target} PRIVATE "SHELL:-Xlinker '--package-metadata=${note}'")
	target_link_options(${target} PRIVATE LINKER:-z,relro LINKER:-z,now)
	if(link_DYNAMIC OR NOT salutation_libc STREQUAL "musl")
		check_pie_supported()
		set_target_properties(${target} PROPERTIES
			POSITION_INDEPENDENT_CODE ON)
		# Only the libraries it calls: the C library alone. Debian's GCC
		# links so by default, clang does not, and the C++ library it
		# would load besides costs fifteen times the instructions to start.
		target_link_options(${target} PRIVATE LINKER:--as-needed)
	else()
		target_link_libraries(${target} PRIVATE salutation::musl)
		# musl's static start-up leaves RELRO to the program.
		target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/relro.cpp)
	endif()
endfunction()
