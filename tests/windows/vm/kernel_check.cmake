# SPDX-License-Identifier: MIT
# cmake -Dscript=<vm-kernel> -Dscratch=<folder> -P kernel_check.cmake
# The kernel for the virtual machine is the newest one whose modules are
# beside it: a kernel without its modules would boot a guest that cannot
# mount the host, so it is passed over, and with none left the script says
# why and fails.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE ${scratch})
# kernel(<version> [MODULES]): a kernel in the fixture, with its modules or not.
function(kernel version)
	file(TOUCH ${scratch}/boot/vmlinuz-${version})
	if(ARGN STREQUAL "MODULES")
		file(WRITE ${scratch}/lib/modules/${version}/modules.order "")
	endif()
endfunction()
file(MAKE_DIRECTORY ${scratch}/boot)
kernel(6.1.0-8-amd64 MODULES)
kernel(6.1.0-10-amd64 MODULES)
kernel(6.1.0-11-amd64)

function(expect status out)
	execute_process(COMMAND ${script} --installed --boot ${scratch}/boot
		RESULT_VARIABLE got OUTPUT_VARIABLE got_out
		ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
	if(NOT got STREQUAL status OR NOT got_out STREQUAL out)
		message(FATAL_ERROR "ended with ${got}, printed '${got_out}'; not ${status} and '${out}': ${err}")
	endif()
	set(err "${err}" PARENT_SCOPE)
endfunction()

expect(0 ${scratch}/boot/vmlinuz-6.1.0-10-amd64)
file(REMOVE_RECURSE ${scratch}/lib/modules/6.1.0-10-amd64)
expect(0 ${scratch}/boot/vmlinuz-6.1.0-8-amd64)
file(REMOVE_RECURSE ${scratch}/lib/modules)
expect(1 "")
if(NOT err MATCHES "has its modules")
	message(FATAL_ERROR "no reason given: ${err}")
endif()
file(REMOVE_RECURSE ${scratch})
