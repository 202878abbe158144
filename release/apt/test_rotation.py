# SPDX-License-Identifier: MIT
"""A change of the signing key (release/rotation.py), as apt's users live
through it: each site publishes what its plan says, its Release signed by
exactly its keys, and a keyring package that is the same bytes when made
again from the same keys. Roots set up at A by the README's own commands
are touched after that only by the commands that users run to upgrade:
`apt update` and `apt upgrade`, which bring each release's keyring
package; a root installed without recommended packages, which never has
the keyring package, goes to B; it, and a root that was not upgraded while
B was current, are refused at C for want of K2 (NO_PUBKEY), and keep what
they had, until the README's key is fetched again; another, installed
without them too, takes C once it installs the keyring package by name
while B is current. The program runs after each step."""
import filecmp
import os

import pytest

from .. import openpgp, proof, tables
from . import keyring
from .faults import faults
from .keyring import KEYRING
from .repository import SIGNATURES

SITES = ("A", "B", "C")
# Each site's keys, as the rehearsal names them.
SIGNERS = {"A": ["k1"], "B": ["k1", "k2"], "C": ["k2"]}


@pytest.mark.prove
@pytest.mark.parametrize("name", SITES)
def test_site_publishes_its_plan(rehearsal, name, say):
    release = rehearsal.releases[name]
    found = faults(release.folder, release.plan)
    assert not found, f"{name}:\n  " + "\n  ".join(found)
    say(f"{name}: its APT repository holds {release.plan.path('keyring-package')}, and what its"
        " plan says")


@pytest.mark.prove
@pytest.mark.parametrize("name", SITES)
@pytest.mark.parametrize("signature", SIGNATURES)
def test_site_signed_by_its_keys(rehearsal, name, signature, say):
    release = rehearsal.releases[name]
    suite = release.path("apt-suite")
    data = None if signature == "InRelease" else os.path.join(suite, "Release")
    both = rehearsal.releases["B"].path("keyring")
    wanted = sorted(getattr(rehearsal, key) for key in SIGNERS[name])
    signers = openpgp.signed_by(both, os.path.join(suite, signature), data)
    assert signers == wanted, f"{name}: {signature} is signed by {signers}, not {wanted}"
    say(f"{name}: {signature} is signed by {' and '.join(key.upper() for key in SIGNERS[name])}")


@pytest.mark.prove
@pytest.mark.parametrize("name", SITES)
def test_keyring_package_made_again_is_the_same(rehearsal, folder, name, say):
    release = rehearsal.releases[name]
    again = os.path.join(folder, os.path.basename(release.path("keyring-package")))
    keyring.make(release.plan, release.signer, again, folder)
    assert filecmp.cmp(release.path("keyring-package"), again, shallow=False), \
        f"{name}'s keyring package, made again from the same keys, is not the same"
    say(f"{name}'s keyring package, made again from the same keys, is the same bytes")


# Each root's way from A to C: the site current, what its user runs
# there, and then what the root has: the site whose version of the
# program it has, the site whose keyring package (None for none), and the
# site whose keys are in its keyring. Each step is a README command
# (update, upgrade), the README's set up (readme), the key fetched again
# as the README says (fetch), the keyring package installed by name
# (keyring), or `apt update` refused for want of K2 (refused), its reason
# given.
JOURNEYS = [
    pytest.param([], [
        ("A", ["readme"], ("A", "A", "A")),
        ("B", ["update", "upgrade"], ("B", "B", "B")),
        ("C", ["update", "upgrade"], ("C", "C", "C")),
    ], id="apt"),
    pytest.param(["--no-install-recommends"], [
        ("A", ["readme"], ("A", None, "A")),
        ("B", ["update", "upgrade"], ("B", None, "A")),
        ("C", [("refused", "without the keyring package"), "upgrade"], ("B", None, "A")),
        ("C", ["fetch", "update", "upgrade"], ("C", None, "C")),
    ], id="apt-bare"),
    pytest.param([], [
        ("A", ["readme"], ("A", "A", "A")),
        ("C", [("refused", "not upgraded at B"), "upgrade"], ("A", "A", "A")),
        ("C", ["fetch", "update", "upgrade"], ("C", "C", "C")),
    ], id="apt-late"),
    pytest.param(["--no-install-recommends"], [
        ("A", ["readme"], ("A", None, "A")),
        ("B", ["update", "upgrade", "keyring"], ("B", "B", "B")),
        ("C", ["update", "upgrade"], ("C", "C", "C")),
    ], id="apt-named"),
]


def has(root, rehearsal, program, package, keys):
    """The root has the program of the site program, the keyring package
    of the site package (or none), the keys of the site keys in its
    keyring; and the program runs."""
    version = rehearsal.releases[program].plan.version
    assert root.installed() == version, \
        f"{root.name}: salutation '{root.installed()}' installed, not {version}"
    version = rehearsal.releases[package].plan.version if package else ""
    held = root.installed(tables.package("keyring-package"))
    assert held == version, \
        f"{root.name}: {tables.package('keyring-package')} '{held}' installed, not '{version}'"
    assert filecmp.cmp(root.file(KEYRING), rehearsal.releases[keys].path("keyring"),
                       shallow=False), f"{root.name}: {KEYRING} does not hold the keys of {keys}"
    proof.writes_its_line(root.program)


@pytest.mark.prove
@pytest.mark.parametrize("options, journey", JOURNEYS)
def test_key_change_lived_through(rehearsal, apt_root, apt_readme, request, say, options,
                                  journey):
    root = apt_root()
    root.name = request.node.callspec.id
    served = rehearsal.site
    for name, steps, (program, package, keys) in journey:
        rehearsal.current(name)
        for step in steps:
            if step == "readme":
                root.set_up(served, apt_readme, *options)
            elif step == "fetch":
                root.fetch_key(served, apt_readme)
            elif step == "keyring":
                root.apt(apt_readme.install[0], tables.package("keyring-package"))
            elif step in ("update", "upgrade"):
                root.apt(*getattr(apt_readme, step))
            else:
                # apt only warns of a repository that it cannot update, and
                # goes on with what it had: what the root then has tells.
                command, environment = root.command(apt_readme.update)
                proof.refused(f"apt update at {name}, {step[1]}",
                              f"NO_PUBKEY {rehearsal.k2[-16:]}", command, say, must_fail=False,
                              env=environment)
        has(root, rehearsal, program, package, keys)
    say(f"{root.name}: " + "; ".join(
        f"at {name}, {' '.join(step if isinstance(step, str) else step[0] for step in steps)}:"
        f" {rehearsal.releases[program].plan.version}"
        + (f" with {tables.package('keyring-package')}" if package else "")
        for name, steps, (program, package, _) in journey))
