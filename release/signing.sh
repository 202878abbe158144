# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by the release's scripts: signs with the builder's keys, as the
# environment hands them over, the way CI systems hand over secrets:
#   SALUTATION_SIGNING_KEY        the OpenPGP key's fingerprint, in GnuPG's
#                                 home (GNUPGHOME, or ~/.gnupg); while the
#                                 key is changed, the old key's and then the
#                                 new one's, separated by spaces
#   SALUTATION_SIGNING_PASS       a file holding the passphrase, if they have
#                                 one, that the keys share
#   SALUTATION_AUTHENTICODE_CERT  a PKCS#12 file: a code signing certificate
#                                 and its key
#   SALUTATION_AUTHENTICODE_PASS  a file holding that file's password
#   SALUTATION_AUTHENTICODE_TIMESTAMP  a time-stamping server's URL, if any
# Nothing here waits at a prompt, and no secret is printed or written
# anywhere but where the signature goes.

# The table of the release's files, read where this file is, whoever
# sources it from wherever.
salutation_artifacts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../packaging" && pwd)/artifacts

# named ARTIFACT: the name of one of the release's files that has the same
# name in every release, as the table gives it.
named() {
	awk -v artifact="$1" '$1 == artifact { print $NF; found = 1 }
		END { exit !found }' "$salutation_artifacts"
}

# release_files FOLDER ARTIFACT [ARCH]: FOLDER's files of that artifact, of
# any version, as the table names them, one a line.
release_files() {
	compgen -G "$1/$("$salutation_artifacts.py" name "$2" ${3:+--arch "$3"})" || :
}

# A key must stay good this many days after it signs a release: users'
# apt and dnf refuse what it signed once it expires, so it is extended, and
# published again, well before.
key_days=90

# expiry KEY: when the key or subkey whose fingerprint is KEY expires, in
# seconds since 1970, and whether it has (e) or not (-), as gpg lists it;
# nothing where it never expires.
expiry() {
	gpg --batch --with-colons --list-keys "$1" 2>/dev/null |
		awk -F: -v key="${1^^}" '$1 == "pub" || $1 == "sub" { at = $7; state = $2 == "e" ? "e" : "-" }
			$1 == "fpr" && $10 == key { if (at) print at, state; exit }'
}

# expiring WHAT KEY: fails the release, naming the key or subkey KEY as
# WHAT, and the day, where it has expired or expires within key_days.
expiring() {
	local at state day
	read -r at state < <(expiry "$2") || return 0
	day=$(date -u -d "@$at" +%F)
	[[ $state != e ]] ||
		signing_fails "$1 $2 expired on $day: extend its expiry (gpg --quick-set-expire), and publish the key again"
	((at > $(date +%s) + key_days * 86400)) ||
		signing_fails "$1 $2 expires on $day, within $key_days days: extend its expiry (gpg --quick-set-expire), and publish the key again"
}

# signing_keys: checks the keys that the environment names, before anything
# is built: says what the release will be signed with, or that it will not
# be; fails, with the reason, where a signature is asked for that cannot be
# made, or that would soon stop being good: where a key named, or the
# subkey that gpg signs with, expires within key_days.
signing_keys() {
	local probe status grip fingerprint fingerprints signer signers capable
	if [[ ${SALUTATION_SIGNING_KEY-} ]]; then
		read -r -a fingerprints <<<"$SALUTATION_SIGNING_KEY"
		for fingerprint in "${fingerprints[@]}"; do
			[[ $fingerprint =~ ^[0-9A-Fa-f]{40}$ ]] ||
				signing_fails "SALUTATION_SIGNING_KEY is not the 40 hex digits of a key's fingerprint, or several separated by spaces: '$fingerprint'"
			gpg --batch --list-secret-keys "$fingerprint" >/dev/null 2>&1 ||
				signing_fails "GnuPG's home ${GNUPGHOME:-~/.gnupg} holds no secret key $fingerprint"
			expiring "the key" "$fingerprint"
			# The key's own capabilities, in capitals, are those that
			# some key of it that has not expired has: none of them
			# signs where each signing subkey has expired.
			capable=$(gpg --batch --with-colons --list-keys "$fingerprint" 2>/dev/null |
				awk -F: '$1 == "pub" { print $12; exit }')
			if [[ $capable != *S* ]]; then
				signer=$(gpg --batch --with-colons --list-keys "$fingerprint" 2>/dev/null |
					awk -F: '($1 == "pub" || $1 == "sub") { signs = $12 ~ /s/ && $2 == "e" }
						$1 == "fpr" && signs { last = $10 } END { print last }')
				[[ ! $signer ]] || expiring "the key $fingerprint's signing subkey" "$signer"
				signing_fails "the key $fingerprint has no key that can sign"
			fi
		done
		[[ ! ${SALUTATION_SIGNING_PASS-} || -r $SALUTATION_SIGNING_PASS ]] ||
			signing_fails "SALUTATION_SIGNING_PASS names no file that can be read"
		# rpmsign takes the file's name in a macro, which it splits at
		# white space.
		[[ ${SALUTATION_SIGNING_PASS-} != *[[:space:]]* ]] ||
			signing_fails "SALUTATION_SIGNING_PASS names a file with a space in its path, which rpmsign cannot read"
		# The agent may hold the passphrase from an earlier use: it
		# forgets it, so that the probe tries the one given.
		for grip in $(gpg --batch --with-colons --with-keygrip \
			--list-secret-keys "${fingerprints[@]}" |
			awk -F: '$1 == "grp" { print $10 }'); do
			gpg-connect-agent "CLEAR_PASSPHRASE --mode=normal $grip" /bye \
				>/dev/null 2>&1 || :
		done
		probe=$(mktemp) status=$(mktemp)
		if ! echo probe | signer_gpg --status-fd 3 --detach-sign 3>"$status" >"$probe" 2>/dev/null; then
			rm -f "$probe" "$status"
			signing_fails "the keys $SALUTATION_SIGNING_KEY cannot sign here without a prompt: is SALUTATION_SIGNING_PASS their passphrase?"
		fi
		# Each signature names the key or subkey that made it: the
		# one that must not expire soon either.
		mapfile -t signers < <(awk '$2 == "SIG_CREATED" { print $8 }' "$status")
		rm -f "$probe" "$status"
		((${#signers[@]} == ${#fingerprints[@]})) ||
			signing_fails "gpg made ${#signers[@]} signatures with the keys $SALUTATION_SIGNING_KEY, not one with each"
		for signer in "${signers[@]}"; do
			fingerprint=$(gpg --batch --with-colons --list-keys "$signer" 2>/dev/null |
				awk -F: '$1 == "fpr" { print $10; exit }')
			if [[ $signer != "$fingerprint" ]]; then
				expiring "the key $fingerprint's signing subkey" "$signer"
			fi
		done
		echo "release: signed with the OpenPGP keys $SALUTATION_SIGNING_KEY"
	else
		echo "release: unsigned, as SALUTATION_SIGNING_KEY names no OpenPGP key: no signed repositories, checksums or RPM packages"
	fi
	if [[ ${SALUTATION_AUTHENTICODE_CERT-} ]]; then
		[[ -r $SALUTATION_AUTHENTICODE_CERT && -r ${SALUTATION_AUTHENTICODE_PASS-} ]] ||
			signing_fails "SALUTATION_AUTHENTICODE_CERT and SALUTATION_AUTHENTICODE_PASS must name a PKCS#12 file and its password's file, both readable"
		openssl pkcs12 -in "$SALUTATION_AUTHENTICODE_CERT" -noout \
			-passin "file:$SALUTATION_AUTHENTICODE_PASS" 2>/dev/null ||
			signing_fails "SALUTATION_AUTHENTICODE_CERT cannot be opened with the password in SALUTATION_AUTHENTICODE_PASS"
		certificate_lasts
		echo "release: the .exe signed with the certificate in $SALUTATION_AUTHENTICODE_CERT"
	else
		echo "release: the .exe unsigned, as SALUTATION_AUTHENTICODE_CERT names no certificate"
	fi
}

# The days that the code signing certificate must still last for a release
# to sign with it: one that ends sooner is renewed first, so that a
# signature without a time stamp stays good a while, and the next release
# finds a certificate that signs.
certificate_days=30

# authenticode_certificate: the code signing certificate in
# SALUTATION_AUTHENTICODE_CERT, in PEM: the one of its key, not an
# authority's beside it.
authenticode_certificate() {
	local key pem
	local open=(-in "$SALUTATION_AUTHENTICODE_CERT" -passin "file:$SALUTATION_AUTHENTICODE_PASS")
	# The key goes from one openssl to the other, and only its public
	# half comes out.
	key=$(openssl pkcs12 "${open[@]}" -nocerts -nodes 2>/dev/null | openssl pkey -pubout)
	openssl pkcs12 "${open[@]}" -nokeys 2>/dev/null |
		awk '/^-----BEGIN CERTIFICATE/ { pem = "" } { pem = pem $0 "\n" }
			/^-----END CERTIFICATE/ { printf "%s%c", pem, 0 }' |
		while IFS= read -r -d '' pem; do
			[[ $(openssl x509 -noout -pubkey <<<"$pem") != "$key" ]] || printf '%s' "$pem"
		done
}

# certificate_lasts: fails, naming the certificate and its end, where the
# code signing certificate has ended or ends within certificate_days.
certificate_lasts() {
	local pem subject end
	pem=$(authenticode_certificate)
	[[ $pem ]] ||
		signing_fails "SALUTATION_AUTHENTICODE_CERT holds no certificate of its key"
	openssl x509 -noout -checkend $((certificate_days * 86400)) <<<"$pem" >/dev/null && return
	subject=$(openssl x509 -noout -subject -nameopt RFC2253 <<<"$pem")
	end=$(date -u -d "$(openssl x509 -noout -enddate <<<"$pem" | cut -d= -f2)" +%F)
	if openssl x509 -noout -checkend 0 <<<"$pem" >/dev/null; then
		signing_fails "the code signing certificate ${subject#subject=} in SALUTATION_AUTHENTICODE_CERT ends on $end (UTC), within $certificate_days days: renew it first"
	fi
	signing_fails "the code signing certificate ${subject#subject=} in SALUTATION_AUTHENTICODE_CERT ended on $end (UTC): renew it first"
}

signing_fails() {
	echo "release: no signature can be made: $*" >&2
	exit 1
}

# unprompted: sets the array `unprompted`, local to the caller, to gpg's
# options that keep it from any prompt, with the passphrase's file where
# one is given.
unprompted() {
	unprompted=(--batch --no-tty --pinentry-mode loopback)
	if [[ ${SALUTATION_SIGNING_PASS-} ]]; then
		unprompted+=(--passphrase-file "$SALUTATION_SIGNING_PASS")
	fi
}

# signer_gpg <gpg argument>...: gpg with every signing key, each adding its
# signature, never at a prompt.
signer_gpg() {
	local unprompted fingerprint users=()
	unprompted
	for fingerprint in $SALUTATION_SIGNING_KEY; do
		users+=(--local-user "$fingerprint")
	done
	gpg --quiet --yes "${unprompted[@]}" "${users[@]}" "$@"
}

# sign_detached FILE: FILE.asc, its detached signature in ASCII armour.
sign_detached() {
	signer_gpg --armor --detach-sign --output "$1.asc" "$1"
}

# first_key: the first key named, the old one while the key is changed:
# the one key that signs where a file carries one signature (an RPM
# package), or where a client refuses a signature by a key that it does
# not hold beside one that it does (pacman), and the only place that says
# which.
first_key() {
	local fingerprints
	read -r -a fingerprints <<<"$SALUTATION_SIGNING_KEY"
	echo "${fingerprints[0]}"
}

# sign_pacman FILE: FILE.sig, its detached signature, unarmoured, as pacman
# and repo-add read it, by the first key alone.
sign_pacman() {
	SALUTATION_SIGNING_KEY=$(first_key) signer_gpg --detach-sign --output "$1.sig" "$1"
}

# sign_apt_release FOLDER: InRelease, and Release.gpg beside it, of
# FOLDER/Release, as apt reads them.
sign_apt_release() {
	signer_gpg --clearsign --output "$1/InRelease" "$1/Release"
	signer_gpg --armor --detach-sign --output "$1/Release.gpg" "$1/Release"
}

# sign_rpm FILE...: each RPM package signed in place, by the first key
# alone, as a package holds one signature. Debian's rpm asks
# for gpg2, which Debian does not have.
sign_rpm() {
	local unprompted
	unprompted
	# It warns that it has no terminal, which it does not need.
	rpmsign --define "__gpg $(command -v gpg)" \
		--define "_gpg_name $(first_key)" \
		--define "_gpg_sign_cmd_extra_args ${unprompted[*]}" \
		--addsign "$@" 2>&1 >/dev/null | { grep -v "Could not set GPG_TTY" >&2 || :; }
}

# sign_exe IN OUT: OUT, IN with an Authenticode signature, time-stamped
# where a server is named, and IN's mode: osslsigncode writes a file that
# no one may run, and a program signed is still a program.
sign_exe() {
	local stamp=()
	if [[ ${SALUTATION_AUTHENTICODE_TIMESTAMP-} ]]; then
		stamp=(-ts "$SALUTATION_AUTHENTICODE_TIMESTAMP")
	fi
	osslsigncode sign -pkcs12 "$SALUTATION_AUTHENTICODE_CERT" \
		-readpass "$SALUTATION_AUTHENTICODE_PASS" -h sha256 \
		-n salutation "${stamp[@]}" -in "$1" -out "$2" >/dev/null
	chmod --reference="$1" "$2"
}

# image_repository NAME: the repository of the image NAME, its path on its
# registry, as a lookaside store names its folders; fails, naming the
# setting, where NAME is no registry's host (a dot in it, or a port)
# followed by a path.
image_repository() {
	[[ $1 =~ ^[a-z0-9-]+(\.[a-z0-9-]+)*(\.[a-z0-9-]+|:[0-9]+)/([a-z0-9]+([._/-][a-z0-9]+)*)$ ]] ||
		signing_fails "SALUTATION_IMAGE is '$1', not a registry's host and a repository, as registry.example/salutation"
	echo "${BASH_REMATCH[3]}"
}

# sign_image ARCHIVE NAME VERSION STORE: STORE, new, the lookaside store of
# the image in the OCI archive ARCHIVE as published under the name NAME,
# as containers' registries.d reads one: for the image's index and each
# architecture's manifest, <repository>@sha256=<digest>/signature-1 and
# signature-2, its simple signatures, which name it NAME:VERSION and
# NAME:latest, by the first key. A signature names the image as it is
# published, wherever it is pulled from.
sign_image() {
	local archive=$1 image=$2 version=$3 store=$4 repository manifests digests digest tag n
	local passphrase=()
	repository=$(image_repository "$image")
	[[ ! ${SALUTATION_SIGNING_PASS-} ]] || passphrase=(--passphrase-file "$SALUTATION_SIGNING_PASS")
	manifests=$(mktemp -d)
	mkdir "$store"
	digests=$("$(dirname "${BASH_SOURCE[0]}")/image" manifests "$archive" "$manifests/all") ||
		{ rm -rf "$manifests"; return 1; }
	for digest in $digests; do
		mkdir -p "$store/$repository@sha256=$digest"
		n=0
		for tag in "$version" latest; do
			n=$((n + 1))
			skopeo standalone-sign "${passphrase[@]}" \
				--output "$store/$repository@sha256=$digest/signature-$n" \
				"$manifests/all/$digest" "$image:$tag" "$(first_key)" ||
				{ rm -rf "$manifests"; signing_fails "skopeo could not sign the image"; }
		done
	done
	rm -rf "$manifests"
}

# public_key FOLDER: the signing keys, every one named, for users to check
# everything with: salutation.asc in ASCII armour, as dnf and gpg read it,
# and salutation.gpg, a keyring, as apt's signed-by and sqv read it.
public_key() {
	local fingerprints
	read -r -a fingerprints <<<"$SALUTATION_SIGNING_KEY"
	gpg --batch --armor --export "${fingerprints[@]}" >"$1/$(named key)"
	gpg --batch --export "${fingerprints[@]}" >"$1/$(named keyring)"
}

# dnf_repository_file HOMEPAGE: salutation.repo, as users add the RPM
# repository published at HOMEPAGE, for dnf and zypper: its packages and
# its metadata checked against the key published beside it.
dnf_repository_file() {
	printf '%s\n' "[salutation]" "name=salutation" "baseurl=${1%/}/$(named dnf)/" \
		"gpgkey=${1%/}/$(named key)" gpgcheck=1 repo_gpgcheck=1
}

# public_certificate FOLDER: the Authenticode certificate, with the
# authorities that vouch for it, salutation-authenticode.pem.
public_certificate() {
	openssl pkcs12 -in "$SALUTATION_AUTHENTICODE_CERT" -nokeys \
		-passin "file:$SALUTATION_AUTHENTICODE_PASS" 2>/dev/null |
		sed -n '/^-----BEGIN/,/^-----END/p' >"$1/$(named certificate)"
}
