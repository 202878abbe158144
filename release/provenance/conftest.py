# SPDX-License-Identifier: MIT
"""The provenance channel's own fixtures: a release certificate authority
of the checks' own that issues keys as a case needs them, time-stamped by
the suite's authority on 127.0.0.1, and the release's verifier, installed
as the README says."""
import os
import shutil
import subprocess
import tempfile
import time

import pytest

from ..throwaway import secret
from . import THROWAWAY_DAYS, bundle, certificates
from .certificates import Keys

DAY = 86400


class Own:
    """A release certificate authority of the checks' own, its key kept, and
    a time-stamping authority: keys issued from it as each case needs
    them, and the trusted root that names the two."""

    def __init__(self, folder, stamps, name="salutation check"):
        self.folder, self.stamps, self.name = folder, stamps, name
        self.passphrase = secret(os.path.join(folder, "pass"))
        self.authority = certificates.authority(os.path.join(folder, "authority"),
                                                f"{name} release authority", 2 * THROWAWAY_DAYS)
        self.root = os.path.join(folder, "trusted-root.json")
        bundle.save(self.root, bundle.trusted_root([certificates.certificates(self.authority[0])],
                                                   certificates.certificates(stamps.chain)))
        # Two keys that last, for the cases that need one, or two.
        self.signer, self.other = self.keys("signer"), self.keys("other")

    def keys(self, name, days=(0, THROWAWAY_DAYS), **options):
        """A key named name, its certificate from days[0] to days[1] from
        now, issued as certificates.issue takes options."""
        start, end = (time.time() + days[0] * DAY, time.time() + days[1] * DAY)
        key, chain = certificates.issue(self.authority, os.path.join(self.folder, name),
                                        f"{self.name} {name}", start, end, self.passphrase,
                                        **options)
        return Keys([key], [chain], self.passphrase, self.stamps.url, self.stamps.chain)


def settings(keys):
    """The keys as the environment names them."""
    return {"SALUTATION_PROVENANCE_KEY": ":".join(keys.keys),
            "SALUTATION_PROVENANCE_CERT": ":".join(keys.chains),
            "SALUTATION_PROVENANCE_PASS": keys.passphrase or "",
            "SALUTATION_PROVENANCE_TIMESTAMP": keys.timestamp or "",
            "SALUTATION_PROVENANCE_TIMESTAMP_CHAIN": keys.stamp_chain or ""}


@pytest.fixture(scope="module")
def own(work, stamping_authority):
    folder = tempfile.mkdtemp(prefix="own.", dir=work)
    yield Own(folder, stamping_authority)
    shutil.rmtree(folder)


@pytest.fixture(scope="module")
def stranger(work, stamping_authority):
    """Another release certificate authority, which no trusted root of the
    checks' names."""
    folder = tempfile.mkdtemp(prefix="stranger.", dir=work)
    yield Own(folder, stamping_authority, "salutation stranger")
    shutil.rmtree(folder)


@pytest.fixture(scope="module")
def verifier(release, plan, work, readme):
    """The release's verifier, copied from the release and installed by
    the README's command: the path of its script."""
    folder = tempfile.mkdtemp(prefix="verifier.", dir=work)
    shutil.copytree(os.path.join(release, plan.path("verifier")),
                    os.path.join(folder, plan.path("verifier")))
    command = readme.match(r"^ +(npm ci .*)$")[1]
    # npm's cache, too, is the check's own.
    done = subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, text=True,
                          env=dict(os.environ, npm_config_cache=os.path.join(folder, "cache"),
                                   npm_config_update_notifier="false"))
    assert done.returncode == 0, f"{command}: failed:\n{done.stdout}{done.stderr}"
    yield os.path.join(folder, plan.path("verifier"), "verify.js")
    shutil.rmtree(folder)
