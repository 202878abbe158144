# SPDX-License-Identifier: MIT
# cmake -Dreadelf=<readelf> -Dnm=<nm> -Dprogram=<path> -Dobjects=<a|b...>
#       -Dstatic=<ON|OFF> -P hardening_check.cmake
# The program's protections, as its own headers state them: a PIE, so that
# its address is randomised; full RELRO, its relocated data read-only before
# it runs; and, where it is static, no dynamic loader and no shared library.
#
# The stack protector leaves no mark in the headers, and a stripped static
# program has no symbols. So the check is that main's object code calls
# __stack_chk_fail, as the protector makes it do for a function with a
# buffer on its stack, which main has: the link then had to bring it in. It
# proves the program's own code is protected, not the C library's, and not
# which level of protection (-strong or plain) made it so.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${readelf} -W --file-header --program-headers
		--dynamic ${program}
	OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
set(faults "")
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

string(REPLACE "|" ";" objects "${objects}")
execute_process(COMMAND ${nm} ${objects}
	OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
if(NOT symbols MATCHES " U __stack_chk_fail\n")
	list(APPEND faults "main is not compiled with the stack protector")
endif()

if(faults)
	list(JOIN faults "; " faults)
	message(FATAL_ERROR "${program}: ${faults}")
endif()
