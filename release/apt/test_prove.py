# SPDX-License-Identifier: MIT
"""The release's APT repository as a user meets it, with apt itself, by
the README's own commands: the key fetched to the README's keyring path,
and the README's line for sources.list as it stands, with only the scheme,
host and port of each address turned to a server on 127.0.0.1 that serves
the release as its home page would. apt installs the program, which
writes its line, and brings the keyring package, which lintian passes, and
which takes over the keyring fetched, with the release's keys, read from
this architecture's list alone; a higher version comes with `apt upgrade`
from a site of its own, and `apt remove` takes it away. A package newly
recommended arrives with `apt upgrade`: a root whose program recommended
no keyring package takes it so. A repository tampered with is refused,
with apt's own reason, and nothing installed."""
import glob
import os
import re
import subprocess

import pytest

from .. import openpgp, proof, tables
from .copies import publish_copy
from .keyring import KEYRING
from .roots import PROGRAM
from .repository import compress, list_path, sign

KEYRING_PACKAGE = tables.package("keyring-package")


def version_of(deb):
    return subprocess.run(["dpkg-deb", "-f", deb, "Version"], capture_output=True, text=True,
                          check=True).stdout.strip()


def keyring_is_owned(root, signed, version):
    """The keyring package is installed at the version, and dpkg owns the
    keyring that the README had the user fetch, which holds exactly the
    release's keys."""
    held_version = root.installed(KEYRING_PACKAGE)
    assert held_version == version, \
        f"the root has {KEYRING_PACKAGE} '{held_version}', not {version}: the program did not" \
        " bring it"
    owned, owner = root.owner(KEYRING)
    assert owned, f"no package owns {KEYRING}: {owner}"
    assert owner == f"{KEYRING_PACKAGE}: {KEYRING}", \
        f"{KEYRING} is owned by another package: {owner}"
    held = openpgp.fingerprints(root.file(KEYRING))
    assert held and held == signed.published, \
        f"{KEYRING}, from {KEYRING_PACKAGE}, holds the keys [{' '.join(held)}], not the" \
        f" release's [{' '.join(signed.published)}]"
    if signed.signed_with:
        assert held == signed.signed_with, \
            f"{KEYRING}, from {KEYRING_PACKAGE}, holds the keys [{' '.join(held)}], not those" \
            f" the release is signed with, {' '.join(signed.signed_with)}"


@pytest.mark.prove
def test_lintian_passes_the_keyring_package(signed, say):
    package = signed.path("keyring-package")
    done = subprocess.run(["lintian", "--fail-on", "error,warning", package],
                          capture_output=True, text=True)
    assert done.returncode == 0, \
        f"lintian finds faults in {os.path.basename(package)}: {done.stdout}{done.stderr}"
    say(f"lintian finds no fault in {os.path.basename(package)}")


@pytest.mark.prove
def test_installed_with_its_keyring(signed, published, apt_root, apt_readme, say):
    root = apt_root()
    root.set_up(published("release"), apt_readme)
    version = root.installed()
    assert version == version_of(signed.deb), f"installed version '{version}', not the release's"
    proof.writes_its_line(root.program)
    say(f"installed {version} and ran it, as the README says")
    keyring_is_owned(root, signed, signed.plan.version)
    # It is in this architecture's list, which is where apt reads it.
    assert not glob.glob(root.file("/var/lib/apt/lists/*_binary-all_Packages*")), \
        "apt read the packages for every architecture from binary-all as well as from" \
        f" binary-{tables.native()}: twice"
    say(f"{KEYRING_PACKAGE} {signed.plan.version} came with it, read from"
        f" binary-{tables.native()} alone, and dpkg owns {KEYRING}, with the release's keys")


@pytest.mark.prove
def test_upgraded_and_removed(signed, published, site, apt_root, apt_readme, keys, folder, say):
    root = apt_root()
    root.set_up(published("release"), apt_readme)
    # A throwaway copy with a higher version, on a site of its own, signed
    # by a throwaway key.
    higher = f"{version_of(signed.deb)}+1"
    upgrade = site("higher")
    publish_copy(upgrade.home, signed.plan, signed.deb, higher, keys("upgrade").signer, folder)
    upgrade.serve()
    root.fetch_key(upgrade, apt_readme)
    root.use(upgrade, apt_readme)
    root.apt(*apt_readme.update)
    root.apt(*apt_readme.upgrade)
    assert root.installed() == higher, f"apt upgrade did not take {higher}"
    say(f"upgraded to {higher}")
    root.apt(*apt_readme.remove)
    assert not os.path.exists(root.program), "apt remove left the program"
    assert root.installed() == "", f"apt remove left {apt_readme.remove[-1]} installed"
    say("removed")


@pytest.mark.prove
def test_a_package_newly_recommended_arrives_with_apt_upgrade(signed, published, site, apt_root,
                                                             apt_readme, keys, folder, say):
    """A root set up by the README while the program recommended no
    keyring package takes it with `apt upgrade` alone, once the program
    recommends it: set up with a lower copy that recommends nothing,
    signed by a throwaway key, then served the release's repository,
    signed by that key too."""
    moving = keys("moving").signer
    lower = f"{version_of(signed.deb)}~1"
    older = site("older")
    publish_copy(older.home, signed.plan, signed.deb, lower, moving, folder,
                 without=["Recommends"])
    root = apt_root()
    root.set_up(older.serve(), apt_readme)
    assert (root.installed(), root.installed(KEYRING_PACKAGE)) == (lower, ""), \
        f"the root set up with {lower} has {PROGRAM} '{root.installed()}' and" \
        f" {KEYRING_PACKAGE} '{root.installed(KEYRING_PACKAGE)}'"
    # Only the server changes: the root keeps its keyring and its line.
    release = site("moving")
    signed.copy(release.home)
    sign(os.path.join(release.home, signed.plan.path("apt-suite")), moving)
    root.use(release.serve(), apt_readme)
    root.apt(*apt_readme.update)
    root.apt(*apt_readme.upgrade)
    assert root.installed() == signed.plan.version, \
        f"apt upgrade did not take {signed.plan.version}"
    keyring_is_owned(root, signed, signed.plan.version)
    proof.writes_its_line(root.program)
    say(f"a package newly recommended arrives with apt upgrade: from {lower}, which recommended"
        f" no {KEYRING_PACKAGE}, it took {signed.plan.version} and {KEYRING_PACKAGE}, and dpkg"
        f" owns {KEYRING}")


def changed_lists(home, signed, _):
    """Every list's descriptions changed, and compressed again: the signed
    Release no longer names them."""
    suite = os.path.join(home, signed.plan.path("apt-suite"))
    for arch in signed.plan.arches("deb") + ["all"]:
        listed = os.path.join(suite, list_path(arch))
        with open(listed, encoding="utf-8") as file:
            text = file.read()
        with open(listed, "w", encoding="utf-8") as file:
            file.write(re.sub(r"^Description:.*$", lambda line: line[0].upper(), text,
                              flags=re.M))
        for ending in (".gz", ".xz"):
            os.remove(listed + ending)
        compress(listed)


def changed_package(home, signed, _):
    """This machine's package changed in the pool, its size the same."""
    proof.tamper(os.path.join(home, signed.plan.path("apt-pool"), os.path.basename(signed.deb)))


def other_key(home, signed, keys):
    """The Release signed by another key, the release's published beside it."""
    sign(os.path.join(home, signed.plan.path("apt-suite")), keys("other").signer)


# Each tampering: what it changes, the README's commands that must pass
# first, those then refused, and apt's reason.
TAMPERINGS = [
    pytest.param(changed_lists, [], ["update", "install"],
                 r"/Packages\.xz +File has unexpected size", id="a changed package list"),
    pytest.param(changed_package, ["update"], ["install"],
                 r"/{deb} +Hash Sum mismatch", id="a changed package"),
    pytest.param(other_key, [], ["update", "install"],
                 "InRelease: The following signatures couldn't be verified because the public"
                 " key is not available: NO_PUBKEY", id="a repository signed by another key"),
]


@pytest.mark.prove
@pytest.mark.parametrize("change, ready, commands, reason", TAMPERINGS)
def test_tampered_repository_refused(signed, site, apt_root, apt_readme, keys, say, request,
                                     change, ready, commands, reason):
    tampered = site("tampered")
    signed.copy(tampered.home)
    change(tampered.home, signed, keys)
    root = apt_root()
    root.fetch_key(tampered.serve(), apt_readme)
    root.use(tampered, apt_readme)
    for name in ready:
        root.apt(*getattr(apt_readme, name))
    command, environment = root.command(*[getattr(apt_readme, name) for name in commands])

    def nothing():
        assert not os.path.exists(root.program) and not root.packages(), \
            f"{request.node.callspec.id}: something was installed: {root.packages()}"
    proof.refused(request.node.callspec.id,
                  reason.format(deb=re.escape(os.path.basename(signed.deb))), command, say,
                  nothing, env=environment)
