# SPDX-License-Identifier: MIT
# The date the build writes into documents and packages, so that the same
# source always gives the same bytes: the release's own, the date of the
# newest changelog entry, which every copy of the source carries, a git
# checkout, an export or a tarball; or the builder's SOURCE_DATE_EPOCH.

# salutation_newest_entry(<changelog> <version var> <epoch var> <origin var>):
# the version of the newest changelog entry, and the release's date in
# seconds, with where it came from.
#
# As a script: cmake -Dchangelog=<file> -P source_date.cmake prints the
# version and the date in seconds.
function(salutation_newest_entry changelog version_var epoch_var origin_var)
	file(STRINGS ${changelog} newest REGEX "^salutation \\(" LIMIT_COUNT 1)
	if(NOT newest MATCHES "^salutation \\(([^)]+)\\) ")
		message(FATAL_ERROR "${changelog}: no entry like \"salutation (1.0.0) unstable; urgency=medium\"")
	endif()
	set(version ${CMAKE_MATCH_1})
	# Its sign-off line holds the release's date.
	file(STRINGS ${changelog} signoff REGEX "^ -- " LIMIT_COUNT 1)
	string(REGEX REPLACE "^ -- .*  " "" date "${signoff}")
	execute_process(COMMAND date -u -d "${date}" +%s
		OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
	if(NOT date MATCHES "^[A-Z][a-z][a-z], [0-9]" OR
	   NOT epoch MATCHES "^[0-9]+$")
		message(FATAL_ERROR "${changelog}: the newest entry's sign-off line has no date like \"Sun, 13 Dec 2026 12:00:00 +0000\"")
	endif()
	set(origin "from the newest entry of packaging/changelog.in")
	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
		set(epoch $ENV{SOURCE_DATE_EPOCH})
		set(origin "from SOURCE_DATE_EPOCH")
		if(NOT epoch MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a count of seconds since 1970")
		endif()
	endif()
	set(${version_var} ${version} PARENT_SCOPE)
	set(${epoch_var} ${epoch} PARENT_SCOPE)
	set(${origin_var} "${origin}" PARENT_SCOPE)
endfunction()

# salutation_source_date(): sets salutation_epoch, and SOURCE_DATE_EPOCH in
# the environment for the documents' dates, and says which date and why.
function(salutation_source_date)
	set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
		${changelog})
	salutation_newest_entry(${changelog} version epoch origin)
	if(NOT version STREQUAL PROJECT_VERSION)
		message(FATAL_ERROR "${changelog}: the newest entry is not for version ${PROJECT_VERSION}; add one for this release")
	endif()
	set(ENV{SOURCE_DATE_EPOCH} ${epoch})
	string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)
	message(STATUS "salutation: dated ${date}, ${origin}")
	set(salutation_epoch ${epoch} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
	salutation_newest_entry(${changelog} version epoch origin)
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${version} ${epoch}")
endif()
