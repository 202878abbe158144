# SPDX-License-Identifier: MIT
# The runner's own faults, shown with host programs in the guest, which
# start faster there than Wine: the exit status, the bytes, and each
# standard descriptor as the caller set it up.

# vm_check(<name> [status <n>] [out <hex>] [err <hex>] [host <script>]
#          COMMAND <command>...): runs the command, through the bash script
# `host` (as "$@") where given, and checks its bytes and status.
function(vm_check name)
	cmake_parse_arguments(PARSE_ARGV 1 check "" "status;out;err;host"
		"COMMAND")
	if(NOT DEFINED check_status)
		set(check_status 0)
	endif()
	set(command ${check_COMMAND})
	if(DEFINED check_host)
		set(command /bin/bash -c "${check_host}" bash ${command})
	endif()
	add_test(NAME ${name}
		COMMAND ${CMAKE_COMMAND} -Dout=${check_out} -Derr=${check_err}
			-Dstatus=${check_status}
			-P ${checks}/run_check.cmake -- ${command})
	set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED vm TIMEOUT 180)
endfunction()

vm_check(vm_exit_0 COMMAND ${vm_run} /bin/sh -c "exit 0")
vm_check(vm_exit_1 status 1 COMMAND ${vm_run} /bin/sh -c "exit 1")
vm_check(vm_exit_42 status 42 COMMAND ${vm_run} /bin/sh -c "exit 42")

# "a\r\n\0b" on standard output, "c\r\n\0" on standard error.
vm_check(vm_bytes out 610d0a0062 err 630d0a00
	COMMAND ${vm_run} /bin/sh -c [[
printf 'a\r\n\000b'
printf 'c\r\n\000' >&2]])
vm_check(vm_input out 780079 host [[printf 'x\0y' | "$@"]]
	COMMAND ${vm_run} /bin/cat)
vm_check(vm_joined out 616263 host [[exec "$@" 2>&1]]
	COMMAND ${vm_run} /bin/sh -c "printf a && printf b >&2 && printf c")

# What the guest's standard output is, on its standard error.
set(inspect /bin/bash -c [=[
if [[ -e /proc/$$/fd/1 ]]
then stat -L -c '%F %t:%T' /proc/$$/fd/1 >&2
else echo closed >&2
fi]=])
string(HEX "regular empty file 0:0\n" file)
vm_check(vm_output_file err ${file} COMMAND ${vm_run} ${inspect})
string(HEX "fifo 0:0\n" pipe)
vm_check(vm_output_pipe err ${pipe} host [[set -o pipefail && "$@" | cat]]
	COMMAND ${vm_run} ${inspect})
string(HEX "character special file 1:7\n" full)
vm_check(vm_output_full err ${full} host [[exec "$@" >/dev/full]]
	COMMAND ${vm_run} ${inspect})
string(HEX "closed\n" closed)
vm_check(vm_output_closed err ${closed} host [[exec "$@" >&-]]
	COMMAND ${vm_run} ${inspect})

# The runner's own failures end it with 125 and say why, never waiting
# for ever.
set(run ${vm_source}/run)
set(nowhere ${CMAKE_CURRENT_BINARY_DIR}/no-vm)
string(HEX "run: no guest runs in ${nowhere}\n" none)
vm_check(vm_no_guest status 125 err ${none}
	COMMAND ${run} ${nowhere} /bin/true)
string(HEX "run: no answer from the guest in 1 s; see ${vm_dir}/console.log\n"
	late)
vm_check(vm_time_limit status 125 err ${late}
	COMMAND ${run} -t 1 ${vm_dir} /bin/sleep 30)
