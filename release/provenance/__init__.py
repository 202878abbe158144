# SPDX-License-Identifier: MIT
"""How the release was made, signed: its provenance, a Sigstore bundle of
an in-toto statement (statement.py) whose subjects are every file that
SHA256SUMS lists, signed in a DSSE envelope by a PKIX key and
time-stamped (bundle.py); the trusted root that users verify it with,
which names the release certificate authorities and the time-stamping
authority, and no transparency log; and the verifier, the files of
verifier/, a short Node script that verifies the provenance offline with
@sigstore/verify, and then the files that a user holds with it.

Its keys, as the environment hands them over, the way CI systems hand
over secrets (certificates.py reads them):

  SALUTATION_PROVENANCE_KEY    the key, ECDSA P-256, in a PKCS#8 PEM
                               file; while the key changes, the old one's
                               file and then the new one's, separated by
                               a colon: the first signs, as a bundle
                               carries one signature, and the trusted root
                               names each one's authority
  SALUTATION_PROVENANCE_CERT   each key's chain, in a PEM file: its
                               certificate from the release certificate
                               authority, then the authority's; one for
                               each key, in the same order, separated by
                               a colon
  SALUTATION_PROVENANCE_PASS   a file holding the passphrase, if the keys
                               have one, that they share
  SALUTATION_PROVENANCE_TIMESTAMP
                               the URL of the RFC 3161 time-stamping
                               authority, which signing needs
  SALUTATION_PROVENANCE_TIMESTAMP_CHAIN
                               the time-stamping authority's chain, in a
                               PEM file: its own certificate, then its
                               authority's, for users to trust

Without a key the release holds no provenance, trusted root or verifier,
and says so."""
import os
import shutil
import tempfile
import time

from ..openpgp import KEY_DAYS, refuse
from ..run import Failed, say
from ..throwaway import secret
from . import bundle, certificates, statement
from .certificates import VERIFIER, Keys

# The days that a throwaway certificate lasts: longer than a release asks
# of one (KEY_DAYS); its authority twice as long.
THROWAWAY_DAYS = KEY_DAYS + 30


def preflight(environment=os.environ):
    """The keys that the environment names, checked before anything is
    built, their time-stamping authority asked for a time stamp, and said;
    or None, said too."""
    keys = Keys.from_environment(environment)
    if not keys:
        say("no provenance, as SALUTATION_PROVENANCE_KEY names no key")
        return None
    keys.check()
    try:
        bundle.time_stamp(b"probe", keys.timestamp, keys.stamps())
    except Failed as failure:
        refuse(str(failure))
    others = f"; the trusted root names the authorities of {', '.join(keys.keys)}" \
        if len(keys.keys) > 1 else ""
    say(f"the provenance signed with the key in {keys.key}, time-stamped by {keys.timestamp}"
        f"{others}")
    return keys


def plan(release):
    release.plan.provenance = bool(preflight())


def throwaway(folder, name):
    """A release certificate authority, and a key with its chain from it
    and a passphrase, in a folder of their own in folder, made anew; the
    authority's key is thrown away."""
    where = tempfile.mkdtemp(prefix="provenance.", dir=folder)
    passphrase = secret(os.path.join(where, "pass"))
    made = certificates.authority(os.path.join(where, "authority"), f"{name} release authority",
                                  2 * THROWAWAY_DAYS)
    key, chain = certificates.issue(made, os.path.join(where, "key"), name, time.time(),
                                    time.time() + THROWAWAY_DAYS * 86400, passphrase)
    os.remove(made[1])
    return {"SALUTATION_PROVENANCE_KEY": key, "SALUTATION_PROVENANCE_CERT": chain,
            "SALUTATION_PROVENANCE_PASS": passphrase}


def publish(release):
    plan = release.plan
    if plan.has("trusted-root"):
        keys = Keys.from_environment()
        bundle.save(release.path("trusted-root"),
                    bundle.trusted_root(keys.authorities(), keys.stamps()))
    if plan.has("verifier"):
        os.mkdir(release.path("verifier"))
        for name in sorted(os.listdir(VERIFIER)):
            if os.path.isfile(os.path.join(VERIFIER, name)):
                shutil.copyfile(os.path.join(VERIFIER, name),
                                os.path.join(release.path("verifier"), name))


def signed(payload, keys):
    """The bundle of the payload, signed by the first of the keys, and
    time-stamped by their authority."""
    own = keys.chain()[0]
    signature = bundle.signature(payload, keys.key, keys.passphrase, own)
    return bundle.bundle(payload, signature, own,
                         bundle.time_stamp(signature, keys.timestamp, keys.stamps()))


def sum(release):
    if release.plan.has("provenance"):
        bundle.save(release.path("provenance"),
                    signed(statement.payload(statement.made(release)), Keys.from_environment()))
