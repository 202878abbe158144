# SPDX-License-Identifier: MIT
# Sourced by the checks of a release, after they set `name` to their own:
# what they need. A folder of their own, work, with a short path, as
# gpg-agent's socket goes in the throwaway keys' folders in it; the
# repositories under test served over HTTP from work/www on 127.0.0.1; and,
# at the end, whatever the check started stopped, and the folder removed.
# A check that installs defines installed(), which prints the version of
# the package installed in its root, if any.
here=$(dirname "$(realpath "$0")")
. "$here/signing.sh"

work=$(mktemp -d /tmp/salutation-check.XXXXXX)
# The server is this machine's: no proxy between.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
www=$work/www
mkdir "$www"
server=
stop() {
	[[ ! $server ]] || kill "$server" 2>/dev/null || :
	for home in "$work"/*/gnupg; do
		[[ ! -d $home ]] || GNUPGHOME=$home gpgconf --kill all
	done
	rm -rf "$work"
}
trap stop EXIT

fail() {
	echo "$name: $*" >&2
	exit 1
}

# keys NAME: a new set of throwaway keys, which the signing functions in
# this shell use from then on.
keys() {
	local settings
	mkdir "$work/$1"
	settings=$("$here/throwaway-keys" "$work/$1" "salutation $1")
	eval "$settings"
}

# serve: the HTTP server, on a port of the system's choosing, in $port.
serve() {
	python3 -u -m http.server --bind 127.0.0.1 --directory "$www" 0 \
		>"$work/server.log" 2>&1 &
	server=$!
	port=
	for _ in {1..100}; do
		port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\) .*/\1/p' "$work/server.log")
		[[ ! $port ]] || return 0
		sleep 0.1
	done
	fail "the HTTP server did not start: $(cat "$work/server.log")"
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
	cmp -s "$work/out" <(printf 'Hm a kaj se onda pise,\n') && [[ ! -s $work/err ]] ||
		fail "the installed program does not write its line alone"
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
	[[ ! -e $root/usr/bin/salutation && -z $(installed) ]] ||
		fail "$what: something was installed"
	echo "$name: $what: refused: $(grep -E -m 1 -- "$pattern" <<<"$said" | sed 's/^ *//')"
}
