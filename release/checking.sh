# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the checks of a release, after they set `name` to their own:
# what they need. A folder of their own, work, with a short path, as
# gpg-agent's socket goes in the throwaway keys' folders in it; sites under
# test served over HTTP from folders in work/www on 127.0.0.1, each on a
# port of its own; and, at the end, whatever the check started stopped, and
# the folder removed. A check that installs defines installed(), which
# prints the version of the package installed in its root, if any.
here=$(dirname "$(realpath "$0")")
# shellcheck source=release/signing.sh
. "$here/signing.sh"
# shellcheck source=release/leftovers.sh
. "$here/leftovers.sh"

# Held as long as the check runs, so that the next release knows it for a
# leftover once the check is gone, even killed.
work=$(mktemp -d "$check_folders.XXXXXX")
hold "$work"
# The servers are this machine's: no proxy between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
www=$work/www
mkdir "$www"
servers=()
# Every step is tried, whichever fails: a server or an agent left running
# would outlive the check, and the keys with it.
stop() {
	set +e
	((${#servers[@]} == 0)) || kill "${servers[@]}" 2>/dev/null
	stop_agents "$work"
	rm -rf "$work"
}
trap stop EXIT

fail() {
	echo "${name:?}: $*" >&2
	exit 1
}

# agents_stopped: the gpg-agent of every GnuPG home in the check's folder
# stopped, and none left running, or the check fails: those of its keys,
# and the one that dnf starts on the keyring in its cache, which would
# outlive the check.
agents_stopped() {
	local process left
	stop_agents "$work"
	for _ in {1..50}; do
		left=
		for process in /proc/[0-9]*; do
			[[ $(tr '\0' ' ' 2>/dev/null <"$process/cmdline") != gpg-agent*" --homedir $work/"* ]] ||
				left+=" ${process#/proc/}"
		done
		[[ $left ]] || return 0
		sleep 0.1
	done
	fail "gpg-agents left running on its keys, processes$left"
}

# only PATH...: prints the one path given, which must be there: a pattern
# that matched nothing, or more than one file, is a fault of the release.
only() {
	if (($# != 1)) || [[ ! -e $1 ]]; then
		fail "not one file, but: $*"
	fi
	echo "$1"
}

# keys NAME: a new set of throwaway keys, which the signing functions in
# this shell use from then on.
keys() {
	local settings
	mkdir "$work/$1"
	settings=$("$here/throwaway-keys" "$work/$1" "salutation $1")
	eval "$settings"
}

# serve SITE: an HTTP server of the folder SITE, on a port of the system's
# choosing, in $port.
serve() {
	started python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0
}

# started COMMAND...: a server that COMMAND starts on 127.0.0.1, which says
# its port as Python's http.server does, in $port; stopped with the others.
started() {
	local log
	log=$(mktemp "$work/server.XXXXXX")
	"$@" >"$log" 2>&1 &
	servers+=($!)
	port=
	for _ in {1..100}; do
		port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$log")
		[[ ! $port ]] || return 0
		sleep 0.1
	done
	fail "the HTTP server did not start: $(cat "$log")"
}

# state FOLDER: every entry of FOLDER, if it is there, with its kind, mode,
# size, time and, for a file, its SHA-256, and the entries beside it that a
# release makes.
state() {
	if [[ -e $1 ]]; then
		(
			cd "$1" || exit
			find . -printf '%y %m %s %T@ %p\n' | LC_ALL=C sort
			find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum --
		)
	fi
	find "$(dirname "$1")" -maxdepth 1 -name ".$(basename "$1").*"
}

# The README's commands, as a user copies them, are what the checks run.
readme=$here/../README.md

# readme_match PATTERN: the README's first line that the extended regular
# expression matches, its parts in BASH_REMATCH.
readme_match() {
	local line
	while IFS= read -r line; do
		[[ $line =~ $1 ]] && return 0
	done <"$readme"
	fail "the README has no line like /$1/"
}

# local_addresses: a filter that gives every web address the scheme, host
# and port of the server in $port, and changes nothing else.
local_addresses() {
	sed -E "s#https?://[^/ \"]+#http://127.0.0.1:$port#g"
}

# site_path URL: the path of the home page URL on its host, without the
# slashes around it: where a server's folder keeps the home page's files.
site_path() {
	[[ $1 =~ ^https?://[^/]+/*(.*[^/])?/*$ ]] || fail "$1 is no web address"
	echo "${BASH_REMATCH[1]}"
}

# fetch URL FILE: FILE, what the server gives at URL, as curl -fsSL would.
fetch() {
	python3 -c 'import shutil, sys, urllib.request
with urllib.request.urlopen(sys.argv[1]) as r, open(sys.argv[2], "wb") as f:
    shutil.copyfileobj(r, f)' "$1" "$2" || fail "cannot fetch $1"
}

# quietly COMMAND...: runs it, and shows what it said only where it fails.
quietly() {
	"$@" >"$work/said" 2>&1 || {
		cat "$work/said" >&2
		fail "$* failed"
	}
}

# writes_its_line PROGRAM: the program installed writes its line, and
# nothing else, and succeeds.
writes_its_line() {
	"$1" </dev/null >"$work/out" 2>"$work/err" ||
		fail "the installed program ended with status $?"
	if ! cmp -s "$work/out" <(printf 'Hm a kaj se onda pise,\n') || [[ -s $work/err ]]; then
		fail "the installed program does not write its line alone"
	fi
}

# expect_refusal WHAT PATTERN COMMAND...: the command fails and says what
# the extended regular expression PATTERN matches, and nothing is installed.
expect_refusal() {
	local what=$1 pattern=$2 said
	shift 2
	if said=$("$@" 2>&1); then
		fail "$what: it was not refused:"$'\n'"$said"
	fi
	grep -qE -- "$pattern" <<<"$said" ||
		fail "$what: it was refused, but not as /$pattern/ says:"$'\n'"$said"
	[[ ! -e ${root:?}/usr/bin/salutation && -z $(installed) ]] ||
		fail "$what: something was installed"
	echo "$name: $what: refused: $(grep -E -m 1 -- "$pattern" <<<"$said" | sed 's/^ *//')"
}
