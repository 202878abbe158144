# SPDX-License-Identifier: MIT
# How the build installs: the folders it makes, and the documents it gzips.

# salutation_install_folders(<destination>...): the folders that an install
# makes for these destinations, and the ones above them up to the first
# that was there, are rwxr-xr-x whatever the umask of whoever installs.
# install() makes them with mkdir, which the umask cuts: under umask 077 no
# one else could read what was installed, under 002 the group could change
# it. A folder that was there before keeps its mode. Call it before the
# first install(), naming every destination, and salutation_install_done()
# after the last; the install test catches a destination left out.
function(salutation_install_folders)
	install(CODE "set(salutation_destinations [==[${ARGN}]==])")
	install(CODE [[
		set(salutation_made "")
		foreach(folder IN LISTS salutation_destinations)
			if(NOT IS_ABSOLUTE "${folder}")
				set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
			endif()
			set(folder "$ENV{DESTDIR}${folder}")
			# Up to the first that is there, or to the top of a
			# relative path, as `--prefix stage` gives.
			while(NOT EXISTS "${folder}" AND NOT folder STREQUAL "")
				list(APPEND salutation_made "${folder}")
				get_filename_component(folder "${folder}" DIRECTORY)
			endwhile()
		endforeach()
	]])
endfunction()

function(salutation_install_done)
	install(CODE [[
		foreach(folder IN LISTS salutation_made)
			if(IS_DIRECTORY "${folder}")
				file(CHMOD "${folder}" DIRECTORY_PERMISSIONS
					OWNER_READ OWNER_WRITE OWNER_EXECUTE
					GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
			endif()
		endforeach()
	]])
endfunction()

# salutation_install_gzipped(<target> <file> <destination>): installs <file>
# of this build folder gzipped, as Debian keeps documents; <target> makes
# it. -n leaves out the name and time: the same text, the same bytes.
function(salutation_install_gzipped target file destination)
	add_custom_command(OUTPUT ${file}.gz
		COMMAND gzip -9nkf ${file}
		DEPENDS ${file})
	add_custom_target(${target} ALL DEPENDS ${file}.gz)
	install(FILES ${file}.gz DESTINATION ${destination})
endfunction()
