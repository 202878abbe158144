# SPDX-License-Identifier: MIT
# Tests of the Windows build: only what runs here, the executable's imports,
# the zip, and the runs under the emulator. GoogleTest is a host library, so the table
# is left to the host tests and to the compile-time pins.

add_test(NAME windows_imports
	COMMAND ${CMAKE_COMMAND} -Dobjdump=${CMAKE_OBJDUMP}
		-Dexe=$<TARGET_FILE:salutation>
		-P ${CMAKE_CURRENT_SOURCE_DIR}/imports_check.cmake)

# The zip, once CPack has made it: its files, and its program run.
set(zip_check
	${CMAKE_COMMAND}
	-Dpackage=${PROJECT_BINARY_DIR}/${salutation_archive}.zip
	-Dbuilt=$<TARGET_FILE:salutation>
	-Droot=${salutation_archive}/ "-Dfiles=LICENSE.txt|README.txt|salutation.exe"
	-Dprogram=salutation.exe)
add_test(NAME package_zip
	COMMAND ${zip_check} -Dunpacked=${CMAKE_CURRENT_BINARY_DIR}/unpacked-zip
		-P ${CMAKE_CURRENT_SOURCE_DIR}/package_check.cmake)
set_tests_properties(package_zip PROPERTIES ${packaged})

include(windows_runner.cmake)
if(NOT wine)
	return()
endif()

# A prefix of the tests' own, made once: a fresh one prints its set-up on
# standard error, which would spoil the exact checks.
set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
set(wine_env
	WINEPREFIX=${wine_prefix}
	WINEDEBUG=-all
	# No .NET or HTML engine: the program needs neither, and without them
	# Wine asks to download them.
	"WINEDLLOVERRIDES=mscoree,mshtml=")
get_filename_component(wine_dir ${wine} DIRECTORY)
find_program(WINESERVER wineserver HINTS ${wine_dir})

if(windows_runner STREQUAL "vm")
	include(vm.cmake)
else()
	add_test(NAME wine_prefix
		COMMAND ${CMAKE_COMMAND} -Dprefix=${wine_prefix}
			-Dwine=${wine} -Dwineserver=${WINESERVER}
			-P ${CMAKE_CURRENT_SOURCE_DIR}/wine_prefix.cmake)
	# Lets the server Wine left running end before the suite does.
	add_test(NAME wine_stop COMMAND ${WINESERVER} --wait)
	set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine)
	set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
	set(wine_fixture wine_prefix wine_stop)
endif()

# The text-mode standard output turns the newline into CR LF.
string(HEX "Hm a kaj se onda pise,\r\n" remark)
function(wine_run name)
	cmake_parse_arguments(PARSE_ARGV 1 run "" "redirect;status;err" "args")
	if(NOT DEFINED run_status)
		set(run_status 0)
	endif()
	set(command ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:salutation>
		${run_args})
	if(run_redirect)
		# The shell sets up the descriptor that CMake cannot.
		set(command /bin/sh -c "exec \"$@\" ${run_redirect}" sh ${command})
	endif()
	set(out ${remark})
	if(run_status)
		set(out "")
	endif()
	add_test(NAME ${name}
		COMMAND ${CMAKE_COMMAND} -Dout=${out} -Derr=${run_err}
			-Dstatus=${run_status}
			-P ${CMAKE_CURRENT_SOURCE_DIR}/run_check.cmake -- ${command})
	set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine)
	set(wine_runs ${wine_runs} ${name} PARENT_SCOPE)
endfunction()

wine_run(wine_no_arguments)
wine_run(wine_arguments args --help --version M f)

string(HEX "salutation: write error: No space left on device\r\n" full)
wine_run(wine_full_device redirect >/dev/full status 1 err ${full})
string(HEX "salutation: write error: Bad file descriptor\r\n" closed)
wine_run(wine_output_closed redirect >&- status 1 err ${closed})

# The unpacked zip's program, like the built one.
add_test(NAME package_zip_run
	COMMAND ${zip_check} -Dunpacked=${CMAKE_CURRENT_BINARY_DIR}/unpacked-zip-run
		-Dout=${remark} "-Demulator=${CMAKE_CROSSCOMPILING_EMULATOR}"
		-P ${CMAKE_CURRENT_SOURCE_DIR}/package_check.cmake)
set_tests_properties(package_zip_run PROPERTIES
	${packaged} FIXTURES_REQUIRED wine)
list(APPEND wine_runs package_zip_run)

set_tests_properties(${wine_fixture} ${wine_runs} PROPERTIES
	ENVIRONMENT "${wine_env}")
if(windows_runner STREQUAL "vm")
	set_property(TEST ${wine_runs} APPEND PROPERTY FIXTURES_REQUIRED vm)
elseif(windows_runner STREQUAL "none")
	set_tests_properties(${wine_fixture} ${wine_runs} PROPERTIES
		DISABLED TRUE)
endif()
