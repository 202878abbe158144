# SPDX-License-Identifier: MIT
# The virtual machine that runs Wine where this kernel cannot (see the
# README beside this file): its initramfs, made by the build, and the Wine
# prefix, made by the first test session, each once per build tree; one
# guest per test session, with Wine's server kept up in it; and the
# guest's own tests. Every Windows test requires the fixtures in
# wine_fixtures, and names the guest in its environment, wine_env.
#
# Every test that starts a guest has a time limit above the sum of its own
# inner limits, and a cleanup that halts its guest: ctest kills a test that
# outlives its limit, and a guest is a process of its own, so without the
# cleanup it would go on running after the test.
set(vm_source ${CMAKE_CURRENT_LIST_DIR})

set(initramfs ${vm_dir}/initramfs.cpio)
add_custom_command(OUTPUT ${initramfs}
	COMMAND ${CMAKE_COMMAND} -Dbusybox=${BUSYBOX} -Dmodules=${vm_modules}
		-Dinit=${vm_source}/init -Dserve=${vm_source}/serve
		-Doutput=${initramfs} -P ${vm_source}/initramfs.cmake
	DEPENDS ${vm_source}/initramfs.cmake ${vm_source}/init
		${vm_source}/serve ${vm_modules}/modules.order
	COMMENT "Making the test machine's initramfs")
add_custom_target(vm_initramfs ALL DEPENDS ${initramfs})

# Made in a guest of its own, as the first step of a test session that
# finds it missing or stale; each session's guest opens it as a snapshot,
# so every session starts from the same prefix. Its limits: the halt of a
# guest left behind 60 s, boot 180 s, Wine's set-up 600 s, its server's end
# 120 s, the halt 60 s.
set(wine_image ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix.ext4)
set(image_dir ${CMAKE_CURRENT_BINARY_DIR}/vm-image)
set(vm_machine ${QEMU} ${vm_kernel} ${initramfs})
add_test(NAME wine_image
	COMMAND ${vm_source}/wine_image ${MKE2FS} ${wine_image} ${image_dir}
		${vm_machine} ${wine} ${WINESERVER})
add_test(NAME wine_image_halt COMMAND ${vm_source}/halt ${image_dir})
set_tests_properties(wine_image PROPERTIES
	FIXTURES_SETUP wine_image TIMEOUT 1100 ENVIRONMENT "${wine_env}")
set_tests_properties(wine_image_halt PROPERTIES
	FIXTURES_CLEANUP wine_image TIMEOUT 90)

# The session's guest: boot 180 s, and a halt of a guest left behind by an
# earlier session first, 60 s.
add_test(NAME vm_boot
	COMMAND ${vm_source}/boot ${vm_dir} ${vm_machine} ${wine_image}
		${wine_prefix})
add_test(NAME vm_halt COMMAND ${vm_source}/halt ${vm_dir})
set_tests_properties(vm_boot PROPERTIES
	FIXTURES_SETUP vm FIXTURES_REQUIRED wine_image TIMEOUT 300)
set_tests_properties(vm_halt PROPERTIES FIXTURES_CLEANUP vm TIMEOUT 90)
list(APPEND wine_env SALUTATION_VM=${vm_dir})
set(wine_fixtures wine vm)

# The first Wine program of a boot starts Wine's services, which takes
# many seconds under emulation: do it once, with the server kept up, and
# check that the prefix is ready and quiet.
add_test(NAME wine_server
	COMMAND ${CMAKE_COMMAND} -Dout= -Derr= -P ${checks}/expect_output.cmake --
		${guest} -t 300
		/bin/sh -c [["$1" -p && exec "$2" wineboot]] sh ${WINESERVER} ${wine})
set_tests_properties(wine_server PROPERTIES
	FIXTURES_SETUP wine FIXTURES_REQUIRED vm TIMEOUT 360
	ENVIRONMENT "${wine_env}")

include(${vm_source}/guest_checks.cmake)
