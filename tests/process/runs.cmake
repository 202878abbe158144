# SPDX-License-Identifier: MIT
# salutation_runs(PYTHON <python> SYSTEM <linux|windows>
#                 [EMULATOR <command>...] [STARTER <program>]
#                 [LAUNCHER <command>...] [ENVIRONMENT <NAME=value>...]
#                 [FIXTURES <fixture>...])
# The table of runs, runs.py beside this file: a test of its own for each
# row that the table lists for SYSTEM, named runs/<row>, which starts the
# program in that row's way, under EMULATOR where given, and with STARTER's
# help for the Windows program; the whole test runs in LAUNCHER, where
# given, with these settings and fixtures. A row that this machine cannot
# set up is skipped, saying why, unless every test is required: then it
# fails.
function(salutation_runs)
	cmake_parse_arguments(PARSE_ARGV 0 runs "" "PYTHON;SYSTEM;STARTER"
		"EMULATOR;LAUNCHER;ENVIRONMENT;FIXTURES")
	set(harness ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/runs.py)
	execute_process(COMMAND ${runs_PYTHON} ${harness} --list ${runs_SYSTEM}
		OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
	# A row added to the table is a test from the next build on.
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${harness})
	string(STRIP "${rows}" rows)
	string(REPLACE "\n" ";" rows "${rows}")

	set(starter "")
	if(runs_STARTER)
		set(starter --starter ${runs_STARTER})
	endif()
	set(tests "")
	foreach(row IN LISTS rows)
		add_test(NAME runs/${row}
			COMMAND ${runs_LAUNCHER} ${runs_PYTHON} ${harness} ${starter}
				${row} -- ${runs_EMULATOR} $<TARGET_FILE:salutation>)
		list(APPEND tests runs/${row})
	endforeach()
	# Above the harness's own limit for a run, 100 s.
	set_tests_properties(${tests} PROPERTIES TIMEOUT 150
		ENVIRONMENT "${runs_ENVIRONMENT}"
		FIXTURES_REQUIRED "${runs_FIXTURES}")
	if(NOT SALUTATION_REQUIRE_ALL_TESTS)
		set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
	endif()
endfunction()
