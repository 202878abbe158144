# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it archives them: every file and
# folder takes the source's date, whenever and wherever it was built.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
if(staged)
	execute_process(COMMAND touch -h -d @${CPACK_SALUTATION_EPOCH} ${staged}
		COMMAND_ERROR_IS_FATAL ANY)
endif()
