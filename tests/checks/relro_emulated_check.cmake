# SPDX-License-Identifier: MIT
# cmake -Dreadelf=<readelf> -Demulator=<qemu-user> -Dprogram=<path>
#       -P relro_emulated_check.cmake
# Full RELRO for a program that runs here only under its emulator, which
# cannot be traced as the program itself would be: by its first write, the
# program has made the whole pages of its RELRO segment read-only, and
# nothing has made them writable again. The emulator's log says where it
# loaded the program (its entry, less the entry the headers give) and every
# system call the program made, in order.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${readelf} -W --file-header --program-headers
		${program}
	OUTPUT_VARIABLE elf COMMAND_ERROR_IS_FATAL ANY)
if(NOT elf MATCHES "Entry point address: +(0x[0-9a-f]+)")
	message(FATAL_ERROR "${program}: no entry point in its headers")
endif()
set(elf_entry ${CMAKE_MATCH_1})
# Offset, address, physical address, size in the file, size in memory.
if(NOT elf MATCHES "\n +GNU_RELRO +0x[0-9a-f]+ (0x[0-9a-f]+) 0x[0-9a-f]+ 0x[0-9a-f]+ (0x[0-9a-f]+)")
	message(FATAL_ERROR "${program} has no RELRO segment")
endif()
set(relro ${CMAKE_MATCH_1})
set(relro_size ${CMAKE_MATCH_2})

execute_process(COMMAND ${emulator} -d page -strace ${program}
	INPUT_FILE /dev/null OUTPUT_FILE /dev/null ERROR_VARIABLE log
	RESULT_VARIABLE status)
if(NOT status STREQUAL "0" OR NOT log MATCHES "\nentry +(0x[0-9a-f]+)")
	message(FATAL_ERROR "${program} under ${emulator} ended with ${status}:\n${log}")
endif()

# The emulator gives the program pages of 4 KiB, whatever the target's.
math(EXPR first "(${CMAKE_MATCH_1} - ${elf_entry} + ${relro}) & ~4095")
math(EXPR end "(${CMAKE_MATCH_1} - ${elf_entry} + ${relro} + ${relro_size}) & ~4095")
if(end LESS_EQUAL first)
	message(FATAL_ERROR "${program}: its RELRO segment holds no whole page")
endif()

# The program's system calls, "<pid> <call>(<arguments>) = <result>", up to
# its first write.
string(REGEX MATCHALL "\n[0-9]+ [a-z0-9_]+\\([^\n]*" calls "${log}")
set(protected OFF)
set(faults "")
foreach(call IN LISTS calls)
	string(REGEX REPLACE "^\n[0-9]+ " "" call "${call}")
	if(call MATCHES "^(write|writev|pwrite64|pwritev)\\(")
		break()
	elseif(call MATCHES "^mprotect\\((0x[0-9a-f]+),([0-9]+),PROT_READ\\) = 0$")
		math(EXPR from "${CMAKE_MATCH_1}")
		math(EXPR to "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
		if(from LESS_EQUAL first AND to GREATER_EQUAL end)
			set(protected ON)
		endif()
	elseif(protected AND call MATCHES "^(mprotect|mmap|mremap|munmap)")
		list(APPEND faults "after it: ${call}")
	endif()
endforeach()
if(NOT protected)
	math(EXPR size "${end} - ${first}")
	math(EXPR first "${first}" OUTPUT_FORMAT HEXADECIMAL)
	list(APPEND faults "no mprotect(${first},${size},PROT_READ) before its first write")
endif()
if(faults)
	list(JOIN faults "\n  " faults)
	message(FATAL_ERROR "${program}'s RELRO pages under ${emulator}:\n  ${faults}\n${log}")
endif()
