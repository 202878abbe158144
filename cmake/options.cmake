# SPDX-License-Identifier: MIT
# Every setting a builder can give, with its default and what it does. Set
# one with -D<name>=<value> at configure, or in a preset.

# salutation_choice(<name> <help> <default> <other value>...): a setting
# that takes one of a few values, and no other.
function(salutation_choice name help default)
	set(${name} ${default} CACHE STRING "${help}")
	set_property(CACHE ${name} PROPERTY STRINGS ${default} ${ARGN})
	if(NOT "${${name}}" STREQUAL "${default}" AND NOT "${${name}}" IN_LIST ARGN)
		list(JOIN ARGN ", " others)
		message(FATAL_ERROR "${name} is '${${name}}', not ${default}, ${others}")
	endif()
endfunction()

option(BUILD_TESTING "Build the tests" ON)

# What the program is built for: this machine, or, with the toolchain file
# cmake/toolchains/debian-cross.cmake, one of Debian's other architectures.
set(SALUTATION_ARCH "" CACHE STRING
	"Debian architecture that cmake/toolchains/debian-cross.cmake builds for, as the presets name it (arm64, armhf, ...)")

# The C library, which says how the program is linked: a static PIE on
# musl, or a dynamic PIE on the system's glibc. See cmake/libc.cmake.
salutation_choice(SALUTATION_LIBC
	"C library, and with it the link: musl (a static PIE), glibc (a dynamic PIE on the system's), or auto (musl where it works, else glibc)"
	auto musl glibc)
set(SALUTATION_SANITIZE "" CACHE STRING
	"Sanitizers to build every target with, as -fsanitize takes them")

# What the packages say of themselves.
set(SALUTATION_MAINTAINER "salutation maintainers <maintainers@salutation.example>"
	CACHE STRING "Who answers for the packages, as Name <address>")
set(SALUTATION_HOMEPAGE "https://salutation.example/"
	CACHE STRING "The project's home page, named in the packages")
set(SALUTATION_IMAGE "salutation.example/salutation"
	CACHE STRING "The container image's name, its registry's host and its repository, as its signatures name it")
# Who publishes it, as the Windows packages name it: the
# maintainer without the address. Derived, not set; the release reads it
# here.
string(REGEX REPLACE " *<.*" "" publisher "${SALUTATION_MAINTAINER}")
set(SALUTATION_PUBLISHER "${publisher}" CACHE INTERNAL "The maintainer without the address")

# Where Wine runs the Windows program's tests: see tests/windows/wine.cmake.
salutation_choice(SALUTATION_WINE
	"Where Wine runs the Windows program in the tests: native (on this machine), vm (in a virtual machine), or auto (the first of those that works here)"
	auto native vm)
option(SALUTATION_REQUIRE_ALL_TESTS
	"Fail to configure where a test cannot be made for want of a tool (Wine, pyte, valgrind, groff, lintian...), rather than leave it out; and fail a run that this machine cannot set up (no pseudo-terminal, no /dev/full), rather than skip it" OFF)
set(SALUTATION_VM_KERNEL "" CACHE FILEPATH
	"The test machine's Linux kernel, its modules in ../lib/modules beside it (default: what scripts/vm-kernel --installed finds)")
