# SPDX-License-Identifier: MIT
# cmake -Dnm=<nm> -Dprogram=<path> -Dobject=<main.cpp's object>
#       (-Dreadelf=<readelf> -Dstatic=<ON|OFF> | -Dobjdump=<objdump>)
#       [-Dfortified=<ON|OFF>] -P hardening_check.cmake
# The program's protections, as its own headers state them. An ELF program
# (read with readelf): a PIE, so that its address is randomised; full RELRO,
# its relocated data read-only before it runs; and, where it is static, no
# dynamic loader and no shared library. A Windows program (read with
# objdump): loaded at a random address and with no data run as code, as
# DllCharacteristics asks with DYNAMIC_BASE (0x40) and NX_COMPAT (0x100).
#
# The stack protector leaves no mark in the headers, and a stripped static
# program has no symbols. So the check is that main's object code calls the
# protector's check, as the protector makes it do for a function with a
# buffer on its stack, which main has: the link then had to bring it in. It
# proves the program's own code is protected, not the C library's, and not
# which level of protection (-strong or plain) made it so. main's object
# alone is read: the start-up code of a musl build calls the check too.
# Where it is fortified (glibc, optimised), main calls the checking form of
# a string function, whose buffer's size the compiler knows.
cmake_minimum_required(VERSION 3.25)

set(faults "")
if(readelf)
	execute_process(COMMAND ${readelf} -W --file-header --program-headers
			--dynamic ${program}
		OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
	if(NOT elf MATCHES "Type: +DYN " OR NOT elf MATCHES "\\(FLAGS_1\\)[^\n]* PIE")
		list(APPEND faults "not a PIE")
	endif()
	if(NOT elf MATCHES "\n +GNU_RELRO ")
		list(APPEND faults "no RELRO segment")
	endif()
	if(NOT elf MATCHES "\\(FLAGS\\)[^\n]* BIND_NOW" AND
	   NOT elf MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
		list(APPEND faults "not bound at start (-z now), so RELRO is partial")
	endif()
	if(static AND elf MATCHES "\n +INTERP |\\(NEEDED\\)")
		list(APPEND faults "not static: it needs a dynamic loader or a library")
	endif()
else()
	execute_process(COMMAND ${objdump} -p ${program}
		OUTPUT_VARIABLE pe COMMAND_ERROR_IS_FATAL ANY)
	set(flags 0)
	if(pe MATCHES "\nDllCharacteristics[ \t]+([0-9a-fA-F]+)")
		math(EXPR flags "0x${CMAKE_MATCH_1}")
	endif()
	math(EXPR random "${flags} & 0x40")
	math(EXPR no_execute "${flags} & 0x100")
	if(NOT random)
		list(APPEND faults "not loaded at a random address (no DYNAMIC_BASE)")
	endif()
	if(NOT no_execute)
		list(APPEND faults "its data may run as code (no NX_COMPAT)")
	endif()
endif()

if(NOT object)
	message(FATAL_ERROR "no object of main.cpp to read")
endif()
execute_process(COMMAND ${nm} ${object}
	OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
# 32-bit Windows names C symbols with a leading underscore; 32-bit x86 PIE
# code calls the check through a local alias.
if(NOT symbols MATCHES " U _?__stack_chk_fail(_local)?\n")
	list(APPEND faults "main is not compiled with the stack protector")
endif()
if(fortified AND NOT symbols MATCHES " U __[a-z]+_chk\n")
	list(APPEND faults "main is not fortified: it calls no checking function (_FORTIFY_SOURCE)")
endif()

if(faults)
	list(JOIN faults "; " faults)
	message(FATAL_ERROR "${program}: ${faults}")
endif()
