# SPDX-License-Identifier: MIT
# Every setting a builder can give, with its default and what it does. Set
# one with -D<name>=<value> at configure, or in a preset.

option(BUILD_TESTING "Build the tests (they need GoogleTest)" ON)

# What the program is built for: this machine, or, with the toolchain file
# cmake/toolchains/debian-cross.cmake, one of Debian's other architectures.
set(SALUTATION_ARCH "" CACHE STRING
	"Debian architecture that cmake/toolchains/debian-cross.cmake builds for, as the presets name it (arm64, armhf, ...)")

# How the program is linked.
option(SALUTATION_STATIC "Link a static PIE where the toolchain can" ON)
set(SALUTATION_LIBC auto CACHE STRING
	"C library of the static program: musl, glibc, or auto (musl where it works, else glibc)")
set_property(CACHE SALUTATION_LIBC PROPERTY STRINGS auto musl glibc)
if(NOT SALUTATION_LIBC MATCHES "^(auto|musl|glibc)$")
	message(FATAL_ERROR "SALUTATION_LIBC is '${SALUTATION_LIBC}', not auto, musl or glibc")
endif()
set(SALUTATION_SANITIZE "" CACHE STRING
	"Sanitizers to build every target with, as -fsanitize takes them")

# What the packages say of themselves.
set(SALUTATION_MAINTAINER "salutation maintainers <maintainers@salutation.example>"
	CACHE STRING "Who answers for the packages, as Name <address>")
set(SALUTATION_HOMEPAGE "https://salutation.example/"
	CACHE STRING "The project's home page, named in the packages")

# What runs the Windows program's tests: see tests/windows/runner.cmake.
set(SALUTATION_WINDOWS_RUNNER auto CACHE STRING
	"What runs the Windows program in the tests: wine, vm (Wine in a virtual machine), or auto (the first of those that works here)")
set_property(CACHE SALUTATION_WINDOWS_RUNNER PROPERTY STRINGS auto wine vm)
if(NOT SALUTATION_WINDOWS_RUNNER MATCHES "^(auto|wine|vm)$")
	message(FATAL_ERROR "SALUTATION_WINDOWS_RUNNER is '${SALUTATION_WINDOWS_RUNNER}', not auto, wine or vm")
endif()
option(SALUTATION_REQUIRE_ALL_TESTS
	"Fail to configure where a test cannot be made for want of a tool (Wine, pyte, valgrind, groff, lintian...), rather than leave it out" OFF)
set(SALUTATION_VM_KERNEL "" CACHE FILEPATH
	"The test machine's Linux kernel, its modules in ../lib/modules beside it (default: what scripts/vm-kernel --installed finds)")
