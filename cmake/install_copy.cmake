# SPDX-License-Identifier: MIT
# install_copy(<build> <config> <prefix> [DESTDIR <folder>] [UMASK <mask>]
#              [IN <folder>] [STRIP]): installs the build under <prefix>
# (within <folder> where DESTDIR is given), as a builder under that umask,
# in the folder IN names, would, for a package or a test. The install
# writes its record where the builder's own install keeps it, which an
# uninstall reads: the builder's is kept.
# install_record_aside(<build>), install_record_back(<build>): around
# anything that installs the build, the install record that the builder's
# own install wrote, which an uninstall reads, moved aside and back: an
# install writes its own where the builder's is. Moved, not rewritten:
# after an install as root the record is root's, and only the folder it is
# in is the builder's.
function(install_record_aside build)
	if(EXISTS ${build}/install_manifest.txt)
		file(RENAME ${build}/install_manifest.txt ${build}/install_manifest.txt.kept)
	endif()
endfunction()
function(install_record_back build)
	file(REMOVE ${build}/install_manifest.txt)
	if(EXISTS ${build}/install_manifest.txt.kept)
		file(RENAME ${build}/install_manifest.txt.kept ${build}/install_manifest.txt)
	endif()
endfunction()

function(install_copy build config prefix)
	cmake_parse_arguments(PARSE_ARGV 3 copy "STRIP" "DESTDIR;UMASK;IN" "")
	set(install ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})
	if(config)
		list(APPEND install --config ${config})
	endif()
	if(copy_STRIP)
		list(APPEND install --strip)
	endif()
	if(copy_UMASK)
		set(install sh -c [[umask "$1" && shift && exec "$@"]] sh
			${copy_UMASK} ${install})
	endif()
	install_record_aside(${build})
	if(NOT copy_IN)
		set(copy_IN .)
	endif()
	execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${copy_DESTDIR}
			${install}
		WORKING_DIRECTORY ${copy_IN} OUTPUT_QUIET RESULT_VARIABLE status)
	install_record_back(${build})
	if(NOT status EQUAL 0)
		message(FATAL_ERROR "${install} failed: ${status}")
	endif()
endfunction()
