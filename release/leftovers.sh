# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by scripts/release and release/checking.sh: the folders that a
# release and its checks make for themselves, each held with flock by the
# shell that made it, and by what that shell starts, for as long as they
# run. A release killed where no trap runs (SIGKILL) leaves its folders
# behind, and its checks' throwaway gpg-agents running on them; gpg starts
# an agent with none of its files open, so an agent holds nothing. A
# folder that no one holds is a leftover of a run that is gone.

# Where the checks make their folders: gpg-agent's sockets go in them, so
# the path is short.
# shellcheck disable=SC2034 # for those who source this
check_folders=/tmp/salutation-check

# hold FOLDER: FOLDER, new, held until this shell ends. Only a release
# clearing leftovers at the moment it was made could hold it first: then
# this fails, and that release removes it.
hold() {
	local fd
	exec {fd}<"$1"
	flock -n "$fd"
}

# stop_agents FOLDER: the gpg-agent of each GnuPG home in FOLDER stopped,
# wherever it is in it: those of the throwaway keys, as the checks make
# them (release/checking.sh's keys), and those that dnf starts on the
# keyring in its cache, deep in a root. An agent makes private-keys-v1.d
# in its home as it starts.
stop_agents() {
	local home
	while IFS= read -r -d '' home; do
		GNUPGHOME=$home gpgconf --kill all
	done < <(find "$1" -type d -name private-keys-v1.d -prune -printf '%h\0' 2>/dev/null)
}

# clear_leftovers FOLDER...: each folder of this user's that no one holds
# removed, its agents first stopped, and named; those held are left alone.
clear_leftovers() {
	local folder fd
	for folder; do
		[[ -d $folder && ! -L $folder && -O $folder ]] || continue
		# Taken, not only tried: a check that made it a moment ago, and
		# holds it not yet, then fails to, rather than lose it unseen.
		{ exec {fd}<"$folder"; } 2>/dev/null || continue
		if flock -n "$fd"; then
			stop_agents "$folder"
			rm -rf "$folder"
			echo "release: removed $folder, left by a release that was cut short"
		fi
		exec {fd}<&-
	done
}
