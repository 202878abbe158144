# SPDX-License-Identifier: MIT
# Chooses where Wine runs the Windows program in the tests, as
# SALUTATION_WINE asks, and says which: natively, on this machine, where it
# starts here; where this kernel cannot start Wine's 32-bit loader, the same
# Wine in a small virtual machine whose kernel can (vm/); else nowhere. Sets
# wine_mode to native, vm or none, wine to the Wine program, and guest to
# what starts a test's command in the virtual machine (nothing where Wine
# runs natively).
include(${CMAKE_CURRENT_LIST_DIR}/vm/hidden_paths.cmake)

set(wine ${CMAKE_CROSSCOMPILING_EMULATOR})
set(wine_mode none)
set(guest "")
set(why "Wine is not installed")
set(missing)
if(wine AND NOT SALUTATION_WINE STREQUAL "vm")
	execute_process(COMMAND ${wine} --version
		RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE error)
	if(status STREQUAL "0")
		set(wine_mode native)
	else()
		string(STRIP "${error}" error)
		set(why "${wine} cannot start here: ${error}")
	endif()
elseif(wine)
	set(why "SALUTATION_WINE is vm")
endif()

if(wine_mode STREQUAL "none" AND wine AND
   NOT SALUTATION_WINE STREQUAL "native")
	find_program(QEMU qemu-system-x86_64)
	find_program(BUSYBOX busybox)
	find_program(MKE2FS mke2fs PATHS /sbin /usr/sbin)
	foreach(tool QEMU BUSYBOX MKE2FS)
		if(NOT ${tool})
			string(TOLOWER ${tool} tool)
			list(APPEND missing ${tool})
		endif()
	endforeach()
	# The guest runs this machine's programs from its own root.
	if(NOT CMAKE_HOST_SYSTEM_PROCESSOR STREQUAL "x86_64")
		list(APPEND missing "an x86-64 host")
	endif()
	# The initramfs has no C library for busybox to load.
	if(BUSYBOX)
		file(STRINGS ${BUSYBOX} interpreter REGEX "^/lib.*/ld-linux"
			LIMIT_COUNT 1)
		if(interpreter)
			list(APPEND missing "a static busybox")
		endif()
	endif()
	# The guest runs Wine on the build folder's files, so it must see them.
	vm_hidden_path(${PROJECT_BINARY_DIR} hidden)
	if(hidden)
		list(APPEND missing "a build folder outside ${hidden}, which the guest mounts its own of")
	endif()

	set(kernel ${SALUTATION_VM_KERNEL})
	if(NOT kernel)
		execute_process(
			COMMAND ${PROJECT_SOURCE_DIR}/scripts/vm-kernel --installed
			OUTPUT_VARIABLE kernel ERROR_VARIABLE error
			OUTPUT_STRIP_TRAILING_WHITESPACE)
	endif()
	if(kernel)
		get_filename_component(kernel_dir ${kernel} DIRECTORY)
		get_filename_component(version ${kernel} NAME)
		string(REGEX REPLACE "^vmlinuz-" "" version ${version})
		get_filename_component(vm_modules
			${kernel_dir}/../lib/modules/${version} ABSOLUTE)
	endif()
	if(NOT kernel OR NOT EXISTS ${vm_modules}/modules.order)
		list(APPEND missing "a Linux kernel and its modules (SALUTATION_VM_KERNEL=$(scripts/vm-kernel) fetches Debian's)")
	endif()
	if(NOT missing)
		set(wine_mode vm)
		set(vm_kernel ${kernel})
		set(vm_dir ${CMAKE_CURRENT_BINARY_DIR}/vm)
		set(guest ${CMAKE_CURRENT_SOURCE_DIR}/vm/guest)
	endif()
endif()

if(wine_mode STREQUAL "native")
	message(STATUS "salutation: the Windows program is tested under ${wine}, natively")
elseif(wine_mode STREQUAL "vm")
	message(STATUS "salutation: the Windows program is tested under ${wine} in a virtual machine booting ${vm_kernel} (${why})")
else()
	set(message "nothing here can run the Windows program, so it is not tested as a process: ${why}")
	if(missing)
		list(JOIN missing ", " missing)
		string(APPEND message "; a virtual machine would need ${missing}")
	endif()
	if(NOT SALUTATION_WINE STREQUAL "auto")
		message(FATAL_ERROR "salutation: ${message}")
	endif()
	salutation_untested("${message}")
endif()
