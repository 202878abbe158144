# SPDX-License-Identifier: MIT
# Makes a fresh Wine prefix and waits until Wine has finished setting it up,
# so that the runs after it see a quiet, ready prefix; then keeps Wine's
# server up for them, which each would otherwise start anew, until the
# fixture's cleanup ends it (wineserver -k).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${wine}" wineboot --init
	OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${wineserver}" --wait COMMAND_ERROR_IS_FATAL ANY)
# Started on no pipe of the test's, which ctest would wait for.
execute_process(COMMAND "${wineserver}" -p INPUT_FILE /dev/null
	OUTPUT_FILE /dev/null ERROR_FILE /dev/null COMMAND_ERROR_IS_FATAL ANY)
