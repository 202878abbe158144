# SPDX-License-Identifier: MIT
# The date the build writes into documents and packages, so that the same
# source always gives the same bytes: the release's own, the date of the
# newest changelog entry, which every copy of the source carries, a git
# checkout, an export or a tarball; or the builder's SOURCE_DATE_EPOCH.
#
# As a script: cmake [-DSALUTATION_MAINTAINER=<who>] -Dchangelog=<file>
# -P source_date.cmake prints the newest entry's version and the date in
# seconds.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	cmake_minimum_required(VERSION 3.25)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)

# salutation_chosen_date(<epoch> <epoch var> <origin var>): the date, in
# seconds: <epoch>, the newest entry's, unless SOURCE_DATE_EPOCH sets
# another; with where it came from.
function(salutation_chosen_date epoch epoch_var origin_var)
	set(origin "from the newest entry of packaging/changelog.in")
	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
		set(epoch $ENV{SOURCE_DATE_EPOCH})
		set(origin "from SOURCE_DATE_EPOCH")
		if(NOT epoch MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a count of seconds since 1970")
		endif()
	endif()
	set(${epoch_var} ${epoch} PARENT_SCOPE)
	set(${origin_var} "${origin}" PARENT_SCOPE)
endfunction()

# salutation_newest_entry(<changelog> <version var> <epoch var> <origin var>):
# the version of the newest changelog entry, and the release's date in
# seconds, with where it came from.
function(salutation_newest_entry changelog version_var epoch_var origin_var)
	salutation_read_changelog(${changelog} newest)
	salutation_chosen_date(${newest_epoch} epoch origin)
	set(${version_var} ${newest_version} PARENT_SCOPE)
	set(${epoch_var} ${epoch} PARENT_SCOPE)
	set(${origin_var} "${origin}" PARENT_SCOPE)
endfunction()

# salutation_source_date(): sets salutation_epoch, and SOURCE_DATE_EPOCH in
# the environment for the documents' dates, and says which date and why;
# and, read once for the packages and their checks, what
# salutation_read_changelog says as salutation_changelog_*.
function(salutation_source_date)
	set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
		${changelog})
	salutation_read_changelog(${changelog} salutation_changelog)
	if(NOT salutation_changelog_version STREQUAL PROJECT_VERSION)
		message(FATAL_ERROR "${changelog}: the newest entry is not for version ${PROJECT_VERSION}; add one for this release")
	endif()
	salutation_chosen_date(${salutation_changelog_epoch} epoch origin)
	set(ENV{SOURCE_DATE_EPOCH} ${epoch})
	string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)
	message(STATUS "salutation: dated ${date}, ${origin}")
	set(salutation_epoch ${epoch} PARENT_SCOPE)
	foreach(fact version epoch date rpm)
		set(salutation_changelog_${fact}
			"${salutation_changelog_${fact}}" PARENT_SCOPE)
	endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	salutation_newest_entry(${changelog} version epoch origin)
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${epoch}")
endif()
