# SPDX-License-Identifier: MIT
# The changelog, packaging/changelog.in, as Debian's dpkg-parsechangelog
# reads it: the one reader of its versions and dates, for the build, the
# packages and the release alike.

find_program(DPKG_PARSECHANGELOG dpkg-parsechangelog)
if(NOT DPKG_PARSECHANGELOG)
	message(FATAL_ERROR "salutation: no dpkg-parsechangelog (Debian's dpkg-dev), which reads the version and the date from packaging/changelog.in")
endif()

# salutation_read_changelog(<changelog.in> <prefix>): sets in the caller
# <prefix>_version, the newest entry's version; <prefix>_epoch, its date in
# seconds; <prefix>_date, that date as written; and <prefix>_rpm, every
# entry as RPM's spec writes its changelog: "* <day> <month> <date> <year>
# <who> - <version>-1", then the entry's lines.
#
# The changelog is read configured, its sign-off lines naming the
# maintainer, as dpkg-parsechangelog requires and as the packages ship it:
# the build's SALUTATION_MAINTAINER, or before any build the one given with
# -D, or the default. It is configured in memory, not into a file that
# someone would have to clean up.
function(salutation_read_changelog changelog prefix)
	if(NOT DEFINED SALUTATION_MAINTAINER)
		include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/options.cmake)
	endif()
	file(READ ${changelog} text)
	string(CONFIGURE "${text}" text @ONLY)
	execute_process(COMMAND ${CMAKE_COMMAND} -E echo_append "${text}"
		COMMAND ${DPKG_PARSECHANGELOG} -l - --format rfc822 --all
		OUTPUT_VARIABLE entries ERROR_VARIABLE errors
		RESULTS_VARIABLE statuses)
	# It warns of a line it cannot read, and goes on without it.
	if(NOT statuses MATCHES "^0;0$" OR errors OR NOT entries)
		message(FATAL_ERROR "${changelog}, signed off by SALUTATION_MAINTAINER \"${SALUTATION_MAINTAINER}\", is not a Debian changelog that dpkg-parsechangelog reads (its line numbers are the file's):\n${errors}")
	endif()

	# One paragraph an entry, the newest first. Each line of its Changes
	# starts with a space, and " ." stands for an empty line.
	set(rpm "")
	string(APPEND entries "\n")
	while(entries MATCHES "^([^\n]+\n)+\n")
		set(entry "\n${CMAKE_MATCH_0}")
		string(LENGTH "${CMAKE_MATCH_0}" length)
		string(SUBSTRING "${entries}" ${length} -1 entries)
		foreach(field Version Timestamp Date Maintainer)
			string(REGEX MATCH "\n${field}: ([^\n]*)" _ "${entry}")
			set(${field} "${CMAKE_MATCH_1}")
		endforeach()
		if(rpm STREQUAL "")
			set(version ${Version})
			set(epoch ${Timestamp})
			set(date ${Date})
		endif()
		# Its items, "  * ...", as "- ...", their further lines, "    ...",
		# as "  ...", and no other line: no heading, no empty line. A tab
		# marks the lines kept, since no line of Changes starts with one.
		string(REGEX MATCH "\nChanges:\n(( [^\n]*\n)*)" _ "${entry}")
		set(changes "\n${CMAKE_MATCH_1}")
		string(REGEX REPLACE "\n   \\* " "\n\t- " changes "${changes}")
		string(REGEX REPLACE "\n     " "\n\t  " changes "${changes}")
		string(REGEX REPLACE "\n [^\n]*" "" changes "${changes}")
		string(REPLACE "\n\t" "\n" changes "${changes}")
		if(NOT Date MATCHES "^([A-Z][a-z]+), ([0-9]+) ([A-Z][a-z]+) ([0-9]+) ")
			message(FATAL_ERROR "${changelog}: the entry for ${Version} is dated '${Date}', not like \"Sun, 13 Dec 2026 12:00:00 +0000\"")
		endif()
		string(APPEND rpm "* ${CMAKE_MATCH_1} ${CMAKE_MATCH_3} "
			"${CMAKE_MATCH_2} ${CMAKE_MATCH_4} ${Maintainer} - "
			"${Version}-1${changes}\n")
	endwhile()
	string(STRIP "${rpm}" rpm)
	set(${prefix}_version ${version} PARENT_SCOPE)
	set(${prefix}_epoch ${epoch} PARENT_SCOPE)
	set(${prefix}_date "${date}" PARENT_SCOPE)
	set(${prefix}_rpm "${rpm}" PARENT_SCOPE)
endfunction()
