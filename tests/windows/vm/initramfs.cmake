# SPDX-License-Identifier: MIT
# cmake -Dbusybox=<file> -Dmodules=<folder> -Dinit=<file> -Dserve=<file>
#       -Doutput=<file> -P initramfs.cmake
# Makes the guest's initramfs: a static busybox, the init script and the
# command server, and the kernel modules for the shares, the disk and the
# overlay, with the order to load them in (busybox has no modprobe).
cmake_minimum_required(VERSION 3.25)

# The overlay makes each installer test's copy of the clean Wine prefix.
set(wanted virtio_pci 9pnet_virtio 9p virtio_console virtio_blk crc32c_generic ext4
	overlay)

# Each module's path, from the kernel's list. What a module needs is in its
# own .modinfo, so an unpacked kernel package, which has no modules.dep,
# serves as well as an installed one.
file(STRINGS ${modules}/modules.order paths)
foreach(path IN LISTS paths)
	get_filename_component(name ${path} NAME_WE)
	string(REPLACE "-" "_" name ${name})
	set(path_${name} ${path})
endforeach()
file(STRINGS ${modules}/modules.builtin builtin)

# Lists the module after the ones it needs, each once.
set(order)
function(add_module name)
	if(name IN_LIST order)
		return()
	endif()
	if(NOT DEFINED path_${name})
		if(NOT builtin MATCHES "/${name}\\.ko")
			message(FATAL_ERROR "${modules} has no module ${name}")
		endif()
		return()
	endif()
	file(STRINGS ${modules}/${path_${name}} depends REGEX "^depends="
		LIMIT_COUNT 1)
	string(REGEX REPLACE "^depends=" "" depends "${depends}")
	string(REPLACE "," ";" depends "${depends}")
	foreach(need IN LISTS depends)
		string(REPLACE "-" "_" need ${need})
		add_module(${need})
	endforeach()
	list(APPEND order ${name})
	set(order ${order} PARENT_SCOPE)
endfunction()
foreach(name IN LISTS wanted)
	add_module(${name})
endforeach()

set(root ${output}.d)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root}/bin ${root}/dev ${root}/modules)
file(COPY ${busybox} DESTINATION ${root}/bin)
file(COPY ${init} ${serve} DESTINATION ${root})
set(files bin bin/busybox dev modules init serve modules/order)
foreach(name IN LISTS order)
	file(COPY ${modules}/${path_${name}} DESTINATION ${root}/modules)
	get_filename_component(file ${path_${name}} NAME)
	file(APPEND ${root}/modules/order "${file}\n")
	list(APPEND files modules/${file})
endforeach()

list(JOIN files "\n" list)
file(WRITE ${output}.list "${list}\n")
execute_process(COMMAND ${busybox} cpio -o -H newc -R 0:0
	WORKING_DIRECTORY ${root} INPUT_FILE ${output}.list OUTPUT_FILE ${output}
	ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${root} ${output}.list)
