# SPDX-License-Identifier: MIT
# The RPM package's tests: its metadata as RPM distributions read it, for
# the architecture that the table names, with the documents and the licence
# marked as such, the newest changelog entry's date (at noon, as RPM keeps
# it), the build's date the source's, and, for a static program, no need
# but RPM's own features; its files, with modes and owners, and its program
# unpacked and run; and RPM's own checker, which fails on an error, less
# what rpmlint.toml allows, with why.
if(WIN32 OR NOT salutation_rpm)
	return()
endif()
set(rpm ${salutation_packages}/${salutation_rpm})
if(salutation_libc STREQUAL "musl")
	set(requires "^(rpmlib\\([^)]+\\) )*rpmlib\\([^)]+\\)$")
else()
	set(requires "libc\\.so")
endif()
string(REGEX REPLACE "^[^ ]+ ([^ ]+ [^ ]+ [^ ]+) .*" "\\1 12:00 UTC"
	noon "${salutation_changelog_date}")
execute_process(COMMAND date -u -d "${noon}" +%s
	OUTPUT_VARIABLE changelog_time OUTPUT_STRIP_TRAILING_WHITESPACE)
# The marked files' paths, each as a regular expression, joined by spaces
# as package.py joins them.
foreach(marked docs licences)
	list(TRANSFORM salutation_rpm_${marked} REPLACE "[.]" "\\\\." OUTPUT_VARIABLE ${marked})
	list(JOIN ${marked} " " ${marked})
endforeach()
if(python)
	add_test(NAME package_rpm
		COMMAND ${package_check}
			"--field=docs=^${docs}$" "--field=licences=^${licences}$"
			--field NAME=^salutation$
			--field VERSION=^${PROJECT_VERSION}$
			--field RELEASE=^1$ --field LICENSE=^MIT$
			--field ARCH=^${salutation_rpm_arch}$
			--field URL=^${SALUTATION_HOMEPAGE}$
			"--field=SUMMARY=^${PROJECT_DESCRIPTION}$"
			"--field=DESCRIPTION=^salutation writes one line on standard output"
			"--field=PACKAGER=^${SALUTATION_MAINTAINER}$"
			--field REQUIRENAME=${requires}
			"--field=CHANGELOGTIME=^${changelog_time}( |$)"
			--field BUILDTIME=^${salutation_epoch}$
			--unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-rpm --runs program
			${rpm} rpm -- ${emulator})
	set_tests_properties(package_rpm PROPERTIES ${package_test})
endif()
find_program(RPMLINT rpmlint)
if(RPMLINT)
	add_test(NAME package_rpmlint
		COMMAND ${RPMLINT} --config ${CMAKE_CURRENT_LIST_DIR}/rpmlint.toml ${rpm})
	set_tests_properties(package_rpmlint PROPERTIES ${package_test})
else()
	salutation_untested("no rpmlint, so RPM's own checks of the package do not run")
endif()
