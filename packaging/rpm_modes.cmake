# SPDX-License-Identifier: MIT
# Run by cpack after its install into its staging folder, before rpmbuild
# packs it: every mode there owes nothing to the builder's umask.
execute_process(COMMAND chmod -R u=rwX,go=rX ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
	COMMAND_ERROR_IS_FATAL ANY)
