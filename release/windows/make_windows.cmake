# SPDX-License-Identifier: MIT
# cmake -Dbuild=<folder> -Dconfig=<config> -Depoch=<seconds> -Dwork=<folder>
#       -Dkind=zip|msi -Dtop=<name> -Doutput=<file>
#       [-Dwxs=<file> -Denvironment=<file> -Dreadme=<file> -Dversion=<version>
#        -Dmanufacturer=<name> -Dpackage_code=<uuid>] -P make_windows.cmake
# cmake -Dwork=<folder> -Dkind=zip|msi -Dtop=<name> -Depoch=<seconds>
#       -Doutput=<file> -Dstaged=ON [<msi's settings>] -P make_windows.cmake
# Makes the Windows zip or installer from a stripped install of the build in
# its one folder, <top>, or, with staged, of what is already in
# <work>/<kind>/<top>, as the release makes them again from the signed .exe.
# Every file in it has the source's date and a mode that owes nothing to
# the builder's umask, and the zip lists them sorted by name: the bytes
# depend on the files alone, whoever builds them, wherever, when and on
# whatever file system. The installer installs the files of the zip, with a
# readme of its own.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)

function(run)
	execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# strip stamps this date, not the time of the build.
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

set(stage ${work}/${kind})
if(staged)
	set(root ${stage}/${top})
else()
	file(REMOVE_RECURSE ${stage})
	set(root ${stage}/${top})
	install_copy(${build} "${config}" ${root} STRIP)
endif()

if(kind STREQUAL msi)
	file(COPY_FILE ${readme} ${root}/README.txt)
endif()

run(chmod -R u=rwX,go=rX ${stage})
file(GLOB_RECURSE entries LIST_DIRECTORIES true ${stage}/*)
run(touch -h -d @${epoch} ${stage} ${entries})

get_filename_component(folder ${output} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(REMOVE ${output})
if(kind STREQUAL zip)
	# No owner or extra times (-X), no folder entries (-D); a zip's times
	# are local, so the zone is fixed.
	file(GLOB_RECURSE files RELATIVE ${stage} ${stage}/*)
	list(SORT files)
	run(${CMAKE_COMMAND} -E env TZ=UTC0 zip -q -X -D -9 ${output} ${files}
		WORKING_DIRECTORY ${stage})
elseif(kind STREQUAL msi)
	# wixl reads each file from the folder it runs in. Its clock stands
	# still at the source's date, in UTC, for the dates it writes, and the
	# cabinet keeps each file's time, which is that date too. What wixl
	# cannot write is added after: the PATH's row, the actions that apply
	# it at their usual places, and the package code, which wixl draws at
	# random, with the rest of the summary as wixl wrote it: its title, its
	# author, and the 32-bit x86 and English that it is for.
	set(msi ${work}/salutation.msi)
	string(TIMESTAMP clock "%Y-%m-%d %H:%M:%S" UTC)
	run(${CMAKE_COMMAND} -E env TZ=UTC0 LC_ALL=C.UTF-8
		faketime -f "${clock}" wixl -o ${msi} ${wxs}
		WORKING_DIRECTORY ${root})
	get_filename_component(tables ${environment} DIRECTORY)
	get_filename_component(table ${environment} NAME)
	set(sequence "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES")
	# Not through run(), which would split the template at its ';'.
	execute_process(COMMAND msibuild ${msi} -i ${table}
		-q "${sequence} ('RemoveEnvironmentStrings', 3300)"
		-q "${sequence} ('WriteEnvironmentStrings', 5200)"
		-s "salutation ${version}" ${manufacturer} "Intel;1033" ${package_code}
		WORKING_DIRECTORY ${tables} COMMAND_ERROR_IS_FATAL ANY)
	# msibuild says little when it fails: the package is read back.
	execute_process(COMMAND msiinfo export ${msi} Environment
		OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND msiinfo export ${msi} InstallExecuteSequence
		OUTPUT_VARIABLE actions COMMAND_ERROR_IS_FATAL ANY)
	execute_process(COMMAND msiinfo suminfo ${msi}
		OUTPUT_VARIABLE info COMMAND_ERROR_IS_FATAL ANY)
	set(read "${rows}${actions}${info}")
	foreach(wanted IN ITEMS "\nPATH\t*=-PATH\t[~];[INSTALLDIR]\tProgram"
			"\nRemoveEnvironmentStrings\t\t3300"
			"\nWriteEnvironmentStrings\t\t5200"
			"Revision number (UUID): ${package_code}")
		string(FIND "${read}" "${wanted}" at)
		if(at LESS 0)
			message(FATAL_ERROR "msibuild did not make ${msi} as asked: it has no '${wanted}'")
		endif()
	endforeach()
	file(RENAME ${msi} ${output})
else()
	message(FATAL_ERROR "no such kind of package: ${kind}")
endif()
