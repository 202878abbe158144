# SPDX-License-Identifier: MIT
# The Windows packages' tests: the zip's files with their modes, and, under
# Wine, its program unpacked and run, CR LF and all; the installer under a
# real installer engine, Wine's msiexec: installed, upgraded to a throwaway
# higher version (its third field one more), refused as a downgrade, and
# uninstalled, each in a copy of the clean prefix of its own: the session's
# own prefix where Wine runs natively, or, in the virtual machine, its image
# as it is on disk, which no test changes. Included from tests/windows,
# after Wine's settings, where it runs at all (wine_mode).
if(NOT WIN32 OR NOT python)
	return()
endif()
set(zip_check ${package_check} --root ${salutation_archive})
set(zip ${salutation_packages}/${salutation_zip})
add_test(NAME package_zip
	COMMAND ${zip_check} --unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-zip ${zip} zip)
set_tests_properties(package_zip PROPERTIES ${package_test})

if(wine_mode STREQUAL "none")
	return()
endif()
add_test(NAME package_zip_run
	COMMAND ${zip_check} --unpacked ${CMAKE_CURRENT_BINARY_DIR}/unpacked-zip-run
		--runs exe --windows ${zip} zip -- ${in_wine})
set_tests_properties(package_zip_run PROPERTIES LABELS packaging
	FIXTURES_REQUIRED "packaged;${wine_fixtures}" ENVIRONMENT "${wine_env}"
	TIMEOUT 180)

if(NOT salutation_msi)
	return()
endif()
math(EXPR patch "${PROJECT_VERSION_PATCH} + 1")
set(higher ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${patch})
set(higher_folder ${CMAKE_CURRENT_BINARY_DIR}/msi-higher)
salutation_artifact(installer higher_msi VERSION ${higher} FOLDER higher_top)
set(higher_msi ${higher_folder}/${higher_msi})
salutation_msi(${higher} ${higher_folder} higher_settings)
add_test(NAME msi_higher
	COMMAND ${CMAKE_COMMAND} -Dbuild=${PROJECT_BINARY_DIR}
		-Dconfig=$<CONFIG> -Depoch=${salutation_epoch}
		-Dwork=${higher_folder}/staging -Dkind=msi
		-Dtop=${higher_top} -Doutput=${higher_msi}
		${higher_settings}
		-P ${CMAKE_CURRENT_LIST_DIR}/make_windows.cmake)
set_tests_properties(msi_higher PROPERTIES ${package_test}
	FIXTURES_SETUP msi_higher)

set(clean ${wine_prefix})
set(in_guest "")
if(wine_mode STREQUAL "vm")
	set(clean ${wine_prefix}.clean)
	set(in_guest ${guest} -t 900)
endif()
set(msi_tests "")
foreach(scenario install upgrade downgrade uninstall)
	add_test(NAME msi_${scenario}
		COMMAND ${in_guest} ${python} ${CMAKE_CURRENT_LIST_DIR}/msi.py
			${scenario} --clean ${clean} --wine ${wine}
			--wineserver ${WINESERVER}
			--msi ${salutation_packages}/${salutation_msi}
			--higher ${higher_msi} "--publisher=${SALUTATION_PUBLISHER}"
			--homepage ${SALUTATION_HOMEPAGE})
	list(APPEND msi_tests msi_${scenario})
endforeach()
set_tests_properties(${msi_tests} PROPERTIES LABELS packaging
	FIXTURES_REQUIRED "packaged;msi_higher;${wine_fixtures}"
	ENVIRONMENT "${wine_env}" TIMEOUT 960)
