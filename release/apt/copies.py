# SPDX-License-Identifier: MIT
"""Copies of the release's repository, and of its packages, that the
checks and proofs publish: the release's repository signed, as they take
it (Signed), and repositories of copies of this machine's package at
other versions, each on a site of its own."""
import os
import shutil

from .. import openpgp, pipeline, tables, throwaway
from . import versioned


def apt_plan(plan, **changes):
    """The plan of what this channel publishes, and the keyring beside it."""
    return plan.but(only=[artifact for artifact, row in tables.ARTIFACTS.items()
                          if row["channel"] == "apt"] + ["keyring"], **changes)


def publish_apt(folder, plan, signer, work):
    """The channel's part of the publish stage run on the packages in
    folder, with the keyring that the repository is signed with beside
    it, as the release publishes it."""
    release = pipeline.Release(tables.TOP, folder, work, plan, signer)
    pipeline.run_stages(release, ["publish"], only=["apt", "checksums"])
    return release


def publish_copy(home, plan, deb, version, signer, work, without=()):
    """In home, a repository of a copy of the package deb at another
    version, without the fields named, signed by signer."""
    copied = apt_plan(plan, version=version, targets=[tables.native()], key=True)
    versioned(deb, version, os.path.join(home, copied.path("deb", tables.native())), work,
              without)
    return publish_apt(home, copied.but(only=[artifact for artifact in copied.only
                                          if artifact != "keyring-package"]), signer, work)


class Signed:
    """The release's repository, signed, in a folder of its own: the
    release's own where it is signed, or, where it is not, published
    again by this channel and signed by a throwaway key, which stands for
    the builder's."""

    def __init__(self, release, plan, folder):
        self.folder = folder
        own = plan.key and plan.has("apt")
        self.plan = apt_plan(plan, key=True)
        for path in plan.paths("deb"):
            shutil.copyfile(os.path.join(release, path), os.path.join(folder, path))
        if own:
            for artifact in ("keyring-package", "keyring"):
                shutil.copyfile(os.path.join(release, plan.path(artifact)), self.path(artifact))
            shutil.copytree(os.path.join(release, plan.path("apt")), self.path("apt"))
            self.signed_with = sorted(key.upper() for key in plan.fingerprints or []) or None
        else:
            keys, work = os.path.join(folder, "keys"), os.path.join(folder, "work")
            os.mkdir(keys)
            os.mkdir(work)
            signer = openpgp.Signer.from_environment(throwaway.openpgp_key(keys, "salutation"
                                                                           " builder"))
            publish_apt(folder, self.plan, signer, work)
            self.signed_with = signer.fingerprints
        self.keyring = self.path("keyring")
        self.published = openpgp.fingerprints(self.keyring)

    def path(self, artifact, arch=None):
        return os.path.join(self.folder, self.plan.path(artifact, arch))

    @property
    def deb(self):
        """This machine's package."""
        assert tables.native() in self.plan.arches("deb"), \
            f"the release holds no package for {tables.native()}, this machine's"
        return self.path("deb", tables.native())

    def copy(self, home):
        """What a site that publishes it holds at its home page: the
        repository, and the keyring."""
        shutil.copytree(self.path("apt"), os.path.join(home, self.plan.path("apt")))
        shutil.copyfile(self.keyring, os.path.join(home, self.plan.path("keyring")))
