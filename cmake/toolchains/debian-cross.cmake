# SPDX-License-Identifier: MIT
# Cross-compiles for one of Debian's architectures, SALUTATION_ARCH, with
# Debian's cross compiler and Debian's musl for it, and runs what it builds
# under Debian's qemu-user, named on each command line: the host's binfmt
# registrations are neither needed nor touched. packaging/architectures
# names each architecture's compiler, musl and emulator.
set(CMAKE_SYSTEM_NAME Linux)
# The checks that configure compiles read this file again, and need it too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SALUTATION_ARCH)

if(NOT SALUTATION_ARCH)
	message(FATAL_ERROR "SALUTATION_ARCH names no architecture; the presets give one")
endif()
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/tables.cmake)
salutation_architecture(${SALUTATION_ARCH} build salutation_build)
if(NOT salutation_build STREQUAL "cross")
	message(FATAL_ERROR "SALUTATION_ARCH is '${SALUTATION_ARCH}', not one of the cross architectures of packaging/architectures")
endif()
salutation_architecture(${SALUTATION_ARCH} triplet salutation_triplet)
salutation_architecture(${SALUTATION_ARCH} musl salutation_musl_folder)
salutation_architecture(${SALUTATION_ARCH} qemu salutation_qemu)
set(salutation_qemu qemu-${salutation_qemu}-static)
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR ${salutation_triplet})

set(CMAKE_CXX_COMPILER ${salutation_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${salutation_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(QEMU_USER ${salutation_qemu})
if(QEMU_USER)
	set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_USER})
endif()
