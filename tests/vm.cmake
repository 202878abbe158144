# SPDX-License-Identifier: MIT
# The virtual machine that runs Wine where this kernel cannot (vm/): its
# initramfs, made by the build, and the Wine prefix, made by the first test
# session, each once per build tree; one guest per test session, with
# Wine's server kept up in it; and the runner's own tests. Adds the
# session's Wine tests to wine_fixture.

set(initramfs ${vm_dir}/initramfs.cpio)
add_custom_command(OUTPUT ${initramfs}
	COMMAND ${CMAKE_COMMAND} -Dbusybox=${BUSYBOX} -Dmodules=${vm_modules}
		-Dinit=${CMAKE_CURRENT_SOURCE_DIR}/vm/init
		-Dserve=${CMAKE_CURRENT_SOURCE_DIR}/vm/serve -Doutput=${initramfs}
		-P ${CMAKE_CURRENT_SOURCE_DIR}/vm/initramfs.cmake
	DEPENDS vm/initramfs.cmake vm/init vm/serve ${vm_modules}/modules.order
	COMMENT "Making the test machine's initramfs")
add_custom_target(vm_initramfs ALL DEPENDS ${initramfs})

# Made in a guest of its own, as the first step of a test session that
# finds it missing or stale; each session's guest opens it as a snapshot,
# so every session starts from the same prefix.
set(wine_image ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix.ext4)
set(vm_boot ${QEMU} ${vm_kernel} ${initramfs})
add_test(NAME wine_image
	COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/wine_image ${MKE2FS} ${wine_image}
		${CMAKE_CURRENT_BINARY_DIR}/vm-image ${vm_boot} ${wine} ${WINESERVER})
set_tests_properties(wine_image PROPERTIES FIXTURES_SETUP wine_image)

add_test(NAME vm_start
	COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/vm/start ${vm_dir} ${vm_boot}
		${wine_image} ${wine_prefix})
add_test(NAME vm_stop COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/vm/stop ${vm_dir})
set_tests_properties(vm_start PROPERTIES
	FIXTURES_SETUP vm FIXTURES_REQUIRED wine_image)
set_tests_properties(vm_stop PROPERTIES FIXTURES_CLEANUP vm)

# The first Wine program of a boot starts Wine's services, which takes
# many seconds under emulation: do it once, with the server kept up, and
# check that the prefix is ready and quiet.
add_test(NAME wine_server
	COMMAND ${CMAKE_COMMAND} -Dout= -Derr=
		-P ${CMAKE_CURRENT_SOURCE_DIR}/run_check.cmake --
		${CMAKE_CURRENT_SOURCE_DIR}/vm/run -t 600 ${vm_dir}
		/bin/sh -c [["$1" -p && exec "$2" wineboot]] sh ${WINESERVER} ${wine})
set_tests_properties(wine_server PROPERTIES
	FIXTURES_SETUP wine FIXTURES_REQUIRED vm)
list(APPEND wine_fixture wine_image wine_server)

include(vm_checks.cmake)
