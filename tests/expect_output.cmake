# expect_output(<expected bytes in hex> <command>...): runs the command and
# fails unless it writes exactly those bytes, nothing on standard error, and
# exits 0. Hex, so that a carriage return is compared like any other byte.
function(expect_output hex)
	execute_process(COMMAND ${ARGN}
		OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status)
	string(HEX "${out}" out_hex)
	if(NOT out_hex STREQUAL hex)
		message(FATAL_ERROR "${ARGN}: wrote ${out_hex}, not ${hex}")
	endif()
	if(NOT err STREQUAL "")
		message(FATAL_ERROR "${ARGN}: wrote on standard error: ${err}")
	endif()
	if(NOT status STREQUAL "0")
		message(FATAL_ERROR "${ARGN}: ended with ${status}, not 0")
	endif()
endfunction()
