# SPDX-License-Identifier: MIT
# salutation_msi(<version> <folder> <settings var>): the Windows installer's
# sources for <version>, configured into <folder> (salutation.wxs and its
# README.txt), and in <settings var>, what make_package.cmake takes to make
# it from them.

function(salutation_msi version folder settings)
	# Ties every version of the installer together, so that each replaces
	# the one before: it never changes.
	set(upgrade 15B3C2E9-9E2C-488D-B613-8C5F78992FE0)
	# Each version's own, and the same whenever that version is built:
	# name-based UUIDs of the UpgradeCode and the version.
	string(UUID product NAMESPACE ${upgrade} NAME ${version}
		TYPE SHA1 UPPER)
	string(UUID package NAMESPACE ${upgrade}
		NAME "package ${version}" TYPE SHA1 UPPER)
	set(msi_version ${version})
	set(msi_product_code "{${product}}")
	set(msi_upgrade_code "{${upgrade}}")
	set(msi_manufacturer "${SALUTATION_PUBLISHER}")
	salutation_artifact(installer msi_file VERSION ${version})
	set(PROJECT_VERSION ${version})
	configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/salutation.wxs.in
		${folder}/salutation.wxs @ONLY)
	# Notepad on older Windows shows a text file whole only with CR LF.
	configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/README.txt.in
		${folder}/README.txt @ONLY NEWLINE_STYLE CRLF)
	set(${settings}
		-Dwxs=${folder}/salutation.wxs
		-Denvironment=${CMAKE_CURRENT_FUNCTION_LIST_DIR}/Environment.idt
		-Dreadme=${folder}/README.txt -Dversion=${version}
		"-Dmanufacturer=${msi_manufacturer}" "-Dpackage_code={${package}}"
		PARENT_SCOPE)
endfunction()
