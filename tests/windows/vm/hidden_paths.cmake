# SPDX-License-Identifier: MIT
# vm_hidden_path(<path> <var>): sets <var> to the folder of the guest's own
# that hides the host's <path> from the guest, or to nothing if the guest
# sees it. The guest's root is the host's, but it mounts its own /dev,
# /proc, /sys and /run over the host's; /tmp it shows through.
function(vm_hidden_path path var)
	file(REAL_PATH "${path}" path)
	set(hidden "")
	foreach(own /dev /proc /sys /run)
		if(path STREQUAL own OR path MATCHES "^${own}/")
			set(hidden ${own})
		endif()
	endforeach()
	set(${var} "${hidden}" PARENT_SCOPE)
endfunction()
