# SPDX-License-Identifier: MIT
# salutation_cases(PYTHON <python> SYSTEM <linux|windows>
#                  [EMULATOR <command>...] [STARTER <program>]
#                  [GUEST <command>...] [ENVIRONMENT <NAME=value>...]
#                  [FIXTURES <fixture>...])
# The process cases, cases.py beside this file: a test of its own for each
# case that it lists for SYSTEM, named process/<case>, which starts the
# program in that case's way, under EMULATOR where given, and with
# STARTER's help for the Windows program; the whole test runs through
# GUEST, in the virtual machine, where given, with these settings and
# fixtures. A case that this machine cannot set up is skipped, saying why,
# unless every test is required: then it fails.
function(salutation_cases)
	cmake_parse_arguments(PARSE_ARGV 0 cases "" "PYTHON;SYSTEM;STARTER"
		"EMULATOR;GUEST;ENVIRONMENT;FIXTURES")
	set(harness ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/cases.py)
	execute_process(COMMAND ${cases_PYTHON} ${harness} --list ${cases_SYSTEM}
		OUTPUT_VARIABLE names COMMAND_ERROR_IS_FATAL ANY)
	# A case added to the list is a test from the next build on.
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${harness})
	string(STRIP "${names}" names)
	string(REPLACE "\n" ";" names "${names}")

	set(starter "")
	if(cases_STARTER)
		set(starter --starter ${cases_STARTER})
	endif()
	set(tests "")
	foreach(name IN LISTS names)
		add_test(NAME process/${name}
			COMMAND ${cases_GUEST} ${cases_PYTHON} ${harness} ${starter}
				${name} -- ${cases_EMULATOR} $<TARGET_FILE:salutation>)
		list(APPEND tests process/${name})
	endforeach()
	# Above the harness's own limit for the program, 100 s.
	set_tests_properties(${tests} PROPERTIES TIMEOUT 150
		ENVIRONMENT "${cases_ENVIRONMENT}"
		FIXTURES_REQUIRED "${cases_FIXTURES}")
	if(NOT SALUTATION_REQUIRE_ALL_TESTS)
		set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE 77)
	endif()
endfunction()
