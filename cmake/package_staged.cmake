# SPDX-License-Identifier: MIT
# Run by CPack on the staged files before it archives them: every file and
# folder takes the source's date and a mode that owes nothing to the
# builder's umask, whenever, wherever and by whomever it was built.
file(GLOB_RECURSE staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_DIRECTORY}/*")
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_DIRECTORY}
	COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND touch -h -d @${CPACK_SALUTATION_EPOCH}
		${CPACK_TEMPORARY_DIRECTORY} ${staged}
	COMMAND_ERROR_IS_FATAL ANY)
