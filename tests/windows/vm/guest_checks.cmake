# SPDX-License-Identifier: MIT
# The guest's own faults, shown with the host's programs in it, which
# start faster there than Wine: a command runs in the guest, with no input,
# and its bytes and exit status come back as they were; the guest script's
# own failures say why and never wait for ever.

# vm_check(<name> [status <n>] [out <hex>] [err <hex>] COMMAND <command>...)
function(vm_check name)
	cmake_parse_arguments(PARSE_ARGV 1 check "" "status;out;err" "COMMAND")
	if(NOT DEFINED check_status)
		set(check_status 0)
	endif()
	add_test(NAME ${name}
		COMMAND ${CMAKE_COMMAND} -Dout=${check_out} -Derr=${check_err}
			-Dstatus=${check_status}
			-P ${checks}/expect_output.cmake -- ${check_COMMAND})
	set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vm
		TIMEOUT 180 ENVIRONMENT SALUTATION_VM=${vm_dir})
endfunction()

# The guest's kernel was started with its own command line.
string(HEX "console=ttyS0 panic=-1 rdinit=/init\n" cmdline)
vm_check(vm_in_guest out ${cmdline} COMMAND ${guest} /bin/cat /proc/cmdline)
vm_check(vm_status status 42 COMMAND ${guest} /bin/sh -c "exit 42")
# "a\r\n\0b" on standard output, "c\r\n\0" on standard error.
vm_check(vm_bytes out 610d0a0062 err 630d0a00
	COMMAND ${guest} /bin/sh -c [[
printf 'a\r\n\000b'
printf 'c\r\n\000' >&2]])
# Standard input is empty, whatever the caller's is.
vm_check(vm_no_input COMMAND /bin/sh -c [[echo x | "$@"]] sh
	${guest} /bin/cat)

set(nowhere ${CMAKE_CURRENT_BINARY_DIR}/no-vm)
string(HEX "guest: no guest runs in ${nowhere}\n" none)
vm_check(vm_no_guest status 125 err ${none}
	COMMAND ${CMAKE_COMMAND} -E env SALUTATION_VM=${nowhere}
		${guest} /bin/true)
string(HEX "guest: no answer from the guest in 1 s; see ${vm_dir}/console.log\n"
	late)
vm_check(vm_time_limit status 125 err ${late}
	COMMAND ${guest} -t 1 /bin/sleep 30)
