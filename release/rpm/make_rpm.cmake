# SPDX-License-Identifier: MIT
# cmake -Dcpack=<cpack> -Dsettings=<CPackRPMConfig.cmake> -Dbuild=<folder>
#       -Dconfig=<config> -Depoch=<seconds> -Dwork=<folder> -Doutput=<file>
#       -P make_rpm.cmake
# Makes the RPM package with cpack, as rpm.cmake configured it for the build,
# in <work>, and moves it to <output>. cpack runs with a umask, a date and a
# home of its own, so the bytes owe nothing to the builder: every folder and
# file it makes has the modes of umask 022, the files installed have theirs
# from install(), strip and rpmbuild stamp the source's date, and rpmbuild
# reads no macro of the builder's own (~/.rpmmacros). The time zone is the
# builder's: rpmbuild 4.18 dates the changelog's days in UTC whatever it is.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/install_copy.cmake)

file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
set(ENV{HOME} ${work})

# cpack installs the build, writing its own install record.
install_record_aside(${build})
execute_process(COMMAND sh -c [[umask 022 && exec "$@"]] sh
		${cpack} --config ${settings}
		-C "${config}" -B ${work}
	OUTPUT_VARIABLE said ERROR_VARIABLE said RESULT_VARIABLE status)
install_record_back(${build})
if(NOT status EQUAL 0)
	message(FATAL_ERROR "cpack failed (${status}):\n${said}")
endif()

get_filename_component(name ${output} NAME)
get_filename_component(folder ${output} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(RENAME ${work}/${name} ${output})
