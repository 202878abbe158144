# SPDX-License-Identifier: MIT
# cmake -Dsource=<checkout> -Doutput=<folder> -P make_source.cmake
# The source tarball in <folder>, as packaging/artifacts names it: the
# files of the checkout's last commit, as git tracks them, under the one
# folder its name gives, dated the release's date.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/source_date.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/tarball.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../../packaging/tables.cmake)

salutation_newest_entry(${source}/packaging/changelog.in version epoch origin)
salutation_artifact(source tarball VERSION ${version} FOLDER top)

# The tarball holds the last commit; the packages, the files as they are.
execute_process(COMMAND git -C ${source} status --porcelain
		--untracked-files=no
	OUTPUT_VARIABLE changed COMMAND_ERROR_IS_FATAL ANY)
if(changed)
	message(FATAL_ERROR "the checkout has changes not committed, which the source tarball would not hold:\n${changed}")
endif()

string(RANDOM LENGTH 8 tag)
set(work ${output}/source-${tag})
file(MAKE_DIRECTORY ${work}/${top})
execute_process(COMMAND git -C ${source} archive --format=tar HEAD
	COMMAND tar -x -C ${work}/${top}
	COMMAND_ERROR_IS_FATAL ANY)
tarball(${work} ${top} ${epoch} ${output}/${tarball})
file(REMOVE_RECURSE ${work})
