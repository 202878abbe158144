# SPDX-License-Identifier: MIT
# Makes a fresh Wine prefix and waits until Wine has finished setting it up,
# so that the runs after it see a quiet, ready prefix.
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${wine}" wineboot --init
	OUTPUT_QUIET ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${wineserver}" --wait COMMAND_ERROR_IS_FATAL ANY)
