# SPDX-License-Identifier: MIT
"""The APT channel: the program's Debian package for each architecture
(build.cmake, make_deb.cmake), the keyring package of the keys that sign
the release (keyring.py), and the APT repository of them all
(repository.py), which users add as the README says. Its checks
(faults.py, test_check.py) hold the repository to the plan, and its
signatures to the published keys; its proofs install from it with apt
itself, in roots of their own (roots.py, test_prove.py), and live through
a change of the signing key (test_rotation.py)."""
import os
import shutil
import tempfile

from debian import deb822

from .. import tables
from ..run import run
from . import keyring, repository


def publish(release):
    """The keyring package, where the release is signed, then the
    repository, which holds it."""
    plan = release.plan
    if plan.has("keyring-package"):
        keyring.make(plan, release.signer, release.path("keyring-package"), release.work)
    if plan.has("apt"):
        repository.make(release)


def versioned(deb, version, output, work, without=()):
    """As output, a copy of the package deb at another version, without the
    fields named: a throwaway, which only apt reads, once."""
    copy = tempfile.mkdtemp(dir=work)
    try:
        run("dpkg-deb", "-R", deb, copy)
        control = os.path.join(copy, "DEBIAN", "control")
        with open(control, encoding="utf-8") as file:
            fields = deb822.Deb822(file)
        fields["Version"] = version
        for name in without:
            fields.pop(name, None)
        with open(control, "wb") as file:
            fields.dump(file)
        run("dpkg-deb", "--root-owner-group", "-b", copy, output)
    finally:
        shutil.rmtree(copy)


def copy(folder, plan, into):
    """For the key change's rehearsal: this machine's package of the
    release in folder, at into's version."""
    native = tables.native()
    versioned(os.path.join(folder, plan.path("deb", native)), into.plan.version,
              into.path("deb", native), into.work)
