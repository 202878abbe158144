# SPDX-License-Identifier: MIT
# shellcheck shell=bash disable=SC2154 # root, keyring, arch, work and here: the check's
# Sourced by the checks that install the release with apt, as users do,
# after release/checking.sh: roots of their own for apt and dpkg, each the
# one that $root names when these run, and copies of the release's
# packages with other versions. They need root. apt's run where $keyring,
# the path that signed-by names, is the root's own; $arch is this
# machine's Debian architecture.

# mount_namespace: fails unless apt can run as in_root runs it.
mount_namespace() {
	unshare --mount true 2>/dev/null ||
		fail "needs a mount namespace of its own (unshare --mount), which it cannot make here; in a chroot, whose root is no mount point, bind-mount the root onto itself first"
}

# apt_root: $root made anew, a root that knows nothing, where apt reads its
# settings from the root alone, and runs dpkg on it.
apt_root() {
	rm -rf "$root"
	mkdir -p "$root"/etc/apt/{apt.conf.d,preferences.d,sources.list.d,trusted.gpg.d} \
		"$root"/var/lib/apt/lists/partial "$root"/var/cache/apt/archives/partial \
		"$root"/var/lib/dpkg/{info,updates,triggers} "$root/var/log/apt" \
		"$root$(dirname "$keyring")"
	touch "$root/var/lib/dpkg/status"
	cat >"$root/etc/apt/apt.conf" <<-EOF
		Dir "$root/";
		Dir::State::status "$root/var/lib/dpkg/status";
		Dir::Bin::dpkg "/usr/bin/dpkg";
		APT::Architecture "$arch";
		APT::Architectures { "$arch"; };
		APT::Sandbox::User "root";
		DPkg::Options { "--root=$root"; "--log=$root/var/log/dpkg.log"; };
	EOF
}

# in_root COMMAND...: COMMAND, apt's (apt-get, apt), on $root. apt
# reads the keyring where signed-by names it on this machine: it runs in a
# mount namespace of its own, where that folder is the root's, so that this
# machine's keyrings are neither read nor written.
in_root() {
	local folder
	folder=$(dirname "$keyring")
	# shellcheck disable=SC2016 # the inner shell expands them
	unshare --mount -- sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh \
		"$root$folder" "$folder" env APT_CONFIG="$root/etc/apt/apt.conf" "$@"
}

# deb_installed PACKAGE: the version of PACKAGE installed in $root, if any.
deb_installed() {
	dpkg-query --root="$root" -W -f='${Version}' "$1" 2>/dev/null || :
}

# deb_version DEB VERSION FOLDER: in FOLDER, a copy of the package DEB with
# the version VERSION, as dpkg-deb names it.
deb_version() {
	local copy
	copy=$(mktemp -d "$work/deb.XXXXXX")
	dpkg-deb -R "$1" "$copy"
	sed -i "s/^Version: .*/Version: $2/" "$copy/DEBIAN/control"
	quietly dpkg-deb --root-owner-group -b "$copy" "$3/"
	rm -rf "$copy"
}

# fingerprints KEYRING: the fingerprints of the keys in KEYRING, sorted, one
# a line.
fingerprints() {
	gpg --batch --with-colons --show-keys "$1" 2>/dev/null |
		awk -F: '$1 == "pub" { primary = 1 } $1 == "sub" { primary = 0 }
			$1 == "fpr" && primary { print $10 }' | LC_ALL=C sort
}
