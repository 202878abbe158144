# SPDX-License-Identifier: MIT
# cmake -Dgit=<git> -Dsource=<checkout> -Dwork=<folder> -Dtop=<name>
#       -Depoch=<seconds> -Doutput=<file> -P make_source.cmake
# The source tarball: the files of the checkout's last commit, as git
# tracks them, under the folder `top`. Its entries are sorted, owned by
# root, with modes that owe nothing to the builder's umask and every time
# the release's date: the same commit gives the same bytes, wherever and
# whenever it is made.
cmake_minimum_required(VERSION 3.25)

# The tarball holds the last commit; the packages, the files as they are.
execute_process(COMMAND ${git} -C ${source} status --porcelain
		--untracked-files=no
	OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
	message(FATAL_ERROR "the checkout has changes not committed, which the source tarball would not hold:\n${changed}")
endif()

file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work}/${top})
execute_process(COMMAND ${git} -C ${source} archive --format=tar HEAD
	COMMAND tar -x -C ${work}/${top}
	COMMAND_ERROR_IS_FATAL ANY)
execute_process(
	COMMAND tar --sort=name --format=gnu --owner=0 --group=0
		--numeric-owner --mode=u+rw,go=rX --mtime=@${epoch}
		-C ${work} -cf - ${top}
	COMMAND gzip -9n
	OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
