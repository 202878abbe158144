# SPDX-License-Identifier: MIT
# cmake -Dobjdump=<objdump> -Dexe=<path> -P pe_check.cmake
# The Windows build is a 32-bit x86 console program that needs no DLL beyond
# what every Windows has: the kernel, the C runtime, and the system's
# ADVAPI32, whose random numbers seed the stack protector's canary.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${objdump}" -p "${exe}"
	OUTPUT_VARIABLE dump COMMAND_ERROR_IS_FATAL ANY)

if(NOT dump MATCHES "file format pei-i386")
	message(FATAL_ERROR "${exe} is not a 32-bit x86 PE program")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+0*3[ \t]+\\(Windows CUI\\)")
	message(FATAL_ERROR "${exe} is not a console program")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
list(TRANSFORM imports REPLACE "DLL Name: " "")
list(TRANSFORM imports TOLOWER)
list(REMOVE_DUPLICATES imports)
list(REMOVE_ITEM imports kernel32.dll msvcrt.dll advapi32.dll)
if(imports)
	message(FATAL_ERROR "${exe} needs DLLs that not every Windows has: ${imports}")
endif()
