# SPDX-License-Identifier: MIT
"""A change of the signing key, rehearsed as users live through it: three
throwaway releases of rising versions, made of copies of the release's
packages for this machine, A signed by an old key, K1; B by K1 and a new
key, K2; C by K2 alone. Each is published whole through the channels' own
stages (sign, publish, sum), as the release publishes itself, and served in
turn at one address, where each channel's tests take their clients from A
to C. A channel whose packages the rehearsal copies defines
copy(folder, plan, into): into its Release's folder, a copy of each of its
packages for this machine of the release in folder, at the version of
into's plan, named as that plan names it."""
import os
import shutil
import subprocess
import time

from . import pipeline, tables, throwaway
from .openpgp import Signer
from .proof import Site

# Where the rehearsal's releases differ from the release they copy.
STAGES = ("sign", "publish", "sum")


class Rehearsal:
    def __init__(self, folder, plan, work):
        self.folder, self.plan, self.work = folder, plan, work
        keys = os.path.join(work, "keys")
        os.makedirs(keys)
        old = throwaway.openpgp_key(keys, "salutation old")
        new = throwaway.openpgp_key(keys, "salutation new")
        self.home, self.passphrase = old["GNUPGHOME"], old["SALUTATION_SIGNING_PASS"]
        self.k1, self.k2 = old["SALUTATION_SIGNING_KEY"], new["SALUTATION_SIGNING_KEY"]
        stranger = os.path.join(work, "stranger")
        os.makedirs(stranger)
        self.stranger = Signer.from_environment(throwaway.openpgp_key(stranger,
                                                                      "salutation stranger"))
        epoch = int(time.time()) - 3600
        self.releases = {}
        for n, (name, signers) in enumerate((("A", [self.k1]), ("B", [self.k1, self.k2]),
                                             ("C", [self.k2])), 1):
            self.releases[name] = self.publish(name, f"{plan.version}.{n}",
                                               epoch + 600 * (n - 1), self.signer(signers))
        self.site = Site(os.path.join(work, "www", "current"), plan.settings["homepage"])
        shutil.rmtree(self.site.root)
        self.current("A")
        self.site.serve()

    def signer(self, fingerprints):
        return Signer(fingerprints, self.passphrase, self.home)

    def home_of(self, name):
        """Where the site of the release name holds the home page's files."""
        return self.releases[name].folder

    def publish(self, name, version, epoch, signer, folder=None):
        """The site name: what a release of version, dated epoch, signed by
        signer, publishes at its home page; its files dated epoch too, as a
        web server tells them from what a client holds by their dates."""
        site = Site(os.path.join(self.work, "www", name), self.plan.settings["homepage"])
        copying = [channel for channel in pipeline.channels() if hasattr(channel, "copy")]
        copied = [artifact for artifact, row in tables.ARTIFACTS.items()
                  if row["made"] == "build"
                  and any(channel.__name__ == f"release.{row['channel']}" for channel in copying)]
        made = [artifact for artifact, row in tables.ARTIFACTS.items()
                if row["made"] in STAGES]
        plan = self.plan.but(version=version, epoch=epoch, targets=[tables.native()], key=True,
                             certificate=False, provenance=False, checkout=False,
                             only=copied + made)
        work = os.path.join(self.work, f"release-{name}")
        os.makedirs(work)
        release = pipeline.Release(tables.TOP, site.home, work, plan, signer)
        for channel in copying:
            channel.copy(self.folder, self.plan, release)
        pipeline.run_stages(release, STAGES)
        subprocess.run(["find", site.home, "-exec", "touch", "-h", "-d", f"@{epoch}", "{}", "+"],
                       check=True)
        return release

    def current(self, name):
        """The one address serves the site name from now on."""
        link = self.site.root + ".new"
        os.symlink(os.path.join(self.work, "www", name), link)
        os.replace(link, self.site.root)
