# SPDX-License-Identifier: MIT
# The date the build writes into documents and packages, so that the same
# source always gives the same bytes: the release's own, the date of the
# newest changelog entry, which every copy of the source carries, a git
# checkout, an export or a tarball; or the builder's SOURCE_DATE_EPOCH.

# salutation_source_date(): sets salutation_epoch, and SOURCE_DATE_EPOCH in
# the environment for the documents' dates, and says which date and why.
function(salutation_source_date)
	# The newest changelog entry: its version must be the project's, and its
	# sign-off line holds the release's date.
	set(changelog ${PROJECT_SOURCE_DIR}/packaging/changelog.in)
	set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
		${changelog})
	file(STRINGS ${changelog} newest REGEX "^salutation \\(" LIMIT_COUNT 1)
	if(NOT newest MATCHES "^salutation \\(${PROJECT_VERSION}\\) ")
		message(FATAL_ERROR "${changelog}: the newest entry is not for version ${PROJECT_VERSION}; add one for this release")
	endif()
	file(STRINGS ${changelog} signoff REGEX "^ -- " LIMIT_COUNT 1)
	string(REGEX REPLACE "^ -- .*  " "" changelog_date "${signoff}")
	execute_process(COMMAND date -u -d "${changelog_date}" +%s
		OUTPUT_VARIABLE changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
		ERROR_QUIET)
	if(NOT changelog_date MATCHES "^[A-Z][a-z][a-z], [0-9]" OR
	   NOT changelog_epoch MATCHES "^[0-9]+$")
		message(FATAL_ERROR "${changelog}: the newest entry's sign-off line has no date like \"Sun, 13 Dec 2026 12:00:00 +0000\"")
	endif()

	if(NOT "$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
		set(salutation_epoch $ENV{SOURCE_DATE_EPOCH})
		set(origin "from SOURCE_DATE_EPOCH")
		if(NOT salutation_epoch MATCHES "^[0-9]+$")
			message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${salutation_epoch}', not a count of seconds since 1970")
		endif()
	else()
		set(salutation_epoch ${changelog_epoch})
		set(origin "from the newest entry of packaging/changelog.in")
		set(ENV{SOURCE_DATE_EPOCH} ${salutation_epoch})
	endif()
	string(TIMESTAMP date "%Y-%m-%d %H:%M:%S UTC" UTC)
	message(STATUS "salutation: dated ${date}, ${origin}")
	set(salutation_epoch ${salutation_epoch} PARENT_SCOPE)
endfunction()
