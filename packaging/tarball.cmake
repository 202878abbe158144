# SPDX-License-Identifier: MIT
# tarball(<folder> <top> <epoch> <output>): packs the folder <top> of
# <folder> into a gzipped tar, <output>. Its entries are sorted by name,
# owned by root, dated <epoch>, with modes that owe nothing to the builder's
# umask: the same files always give the same bytes, whoever packs them,
# wherever, and on whatever file system.
function(tarball folder top epoch output)
	execute_process(
		COMMAND tar --sort=name --format=gnu --owner=0 --group=0
			--numeric-owner --mode=u+rw,go=rX --mtime=@${epoch}
			-C ${folder} -cf - ${top}
		COMMAND gzip -9n
		OUTPUT_FILE ${output} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
