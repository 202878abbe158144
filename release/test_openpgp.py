# SPDX-License-Identifier: MIT
"""The OpenPGP keys that the environment names stop the release, with the
reason, where they cannot sign here without a prompt, or where a key, or
the subkey that signs, expires within 90 days or has expired; and keys
that last long enough, alone or together, sign."""
import os
import subprocess
import time

import pytest

from . import openpgp, throwaway
from .conftest import Keys
from .run import Failed

DAY = 86400


def new_key(keys, name, *usage):
    """A key beside those of keys, with their passphrase: `gpg
    --quick-gen-key NAME ALGORITHM USAGE EXPIRY`, and a subkey with the rest
    of usage, as `--quick-add-key` takes it. Its fingerprint, and its
    signing subkey's, where it has one."""
    environment, passphrase = keys.environment, keys.settings["SALUTATION_SIGNING_PASS"]
    gpg = ["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback", "--passphrase-file",
           passphrase]
    user = f"salutation {name} <{name}@salutation.example>"
    subprocess.run(gpg + ["--quick-gen-key", user, *usage[:3]], env=environment, check=True,
                   capture_output=True)
    key = openpgp.keys("--list-keys", f"={user}", home=keys.settings["GNUPGHOME"])[0]
    if len(usage) > 3:
        subprocess.run(gpg + ["--quick-add-key", key.fingerprint, *usage[3:]], env=environment,
                       check=True, capture_output=True)
        key = openpgp.keys("--list-keys", key.fingerprint, home=keys.settings["GNUPGHOME"])[0]
    return key


def signer(keys, fingerprints, **settings):
    return openpgp.Signer.from_environment(dict(keys.settings, SALUTATION_SIGNING_KEY=" ".join(
        fingerprints), **settings))


@pytest.fixture(scope="module")
def made(work):
    """The check's keys: its own, which lasts, and each that the refusals
    and the keys taken need, by name."""
    folder = os.path.join(work, "openpgp")
    os.mkdir(folder)
    own = Keys(throwaway.openpgp_key(folder, "salutation check"))
    wrong = os.path.join(folder, "wrong-pass")
    with open(wrong, "w", encoding="utf-8") as file:
        file.write("wrong\n")
    found = {"own": own, "wrong": wrong}
    for name, usage in (("soon", ("ed25519", "sign", "30d")),
                        ("subkey", ("ed25519", "cert", "2y", "ed25519", "sign", "10d")),
                        ("certifier", ("ed25519", "cert", "2y")),
                        ("later", ("ed25519", "cert", "2y", "ed25519", "sign", "95d")),
                        ("lasting", ("ed25519", "sign", "never")),
                        ("expired", ("ed25519", "sign", "seconds=1")),
                        ("gone", ("ed25519", "cert", "2y", "ed25519", "sign", "seconds=1"))):
        found[name] = new_key(own, name, *usage)
    # The keys that expire in a second have.
    time.sleep(2)
    return found


def expires(key, sub=False):
    return openpgp.day((key.subkeys[-1] if sub else key).expires)


# Each refusal: what the settings name, and what the release must say.
REFUSALS = [
    ("a name, not a fingerprint", lambda k: signer(k["own"], ["salutation"]),
     lambda k: "SALUTATION_SIGNING_KEY is not the 40 hex digits of a key's fingerprint"),
    ("a key of which GnuPG's home holds no secret",
     lambda k: signer(k["own"], ["0123456789ABCDEF0123456789ABCDEF01234567"]),
     lambda k: "holds no secret key 0123456789ABCDEF0123456789ABCDEF01234567"),
    ("a wrong passphrase", lambda k: signer(k["own"], k["own"].signer.fingerprints,
                                            SALUTATION_SIGNING_PASS=k["wrong"]),
     lambda k: "cannot sign here without a prompt: is SALUTATION_SIGNING_PASS their passphrase?"),
    ("a passphrase file that cannot be read",
     lambda k: signer(k["own"], k["own"].signer.fingerprints,
                      SALUTATION_SIGNING_PASS=k["wrong"] + ".none"),
     lambda k: "SALUTATION_SIGNING_PASS names no file that can be read"),
    ("a key that expires within 90 days", lambda k: signer(k["own"], [k["soon"].fingerprint]),
     lambda k: f"the key {k['soon'].fingerprint} expires on {expires(k['soon'])}, within 90"
     " days"),
    ("a signing subkey that expires within 90 days",
     lambda k: signer(k["own"], [k["subkey"].fingerprint]),
     lambda k: f"the key {k['subkey'].fingerprint}'s signing subkey"
     f" {k['subkey'].subkeys[-1].fingerprint} expires on {expires(k['subkey'], True)}"),
    ("a signing subkey that expires within 90 days, beside a key that lasts",
     lambda k: signer(k["own"], k["own"].signer.fingerprints + [k["subkey"].fingerprint]),
     lambda k: f"the key {k['subkey'].fingerprint}'s signing subkey"
     f" {k['subkey'].subkeys[-1].fingerprint} expires on {expires(k['subkey'], True)}"),
    ("a key that has expired", lambda k: signer(k["own"], [k["expired"].fingerprint]),
     lambda k: f"the key {k['expired'].fingerprint} expired on {expires(k['expired'])}"),
    ("a key that has expired, beside a key that lasts",
     lambda k: signer(k["own"], k["own"].signer.fingerprints + [k["expired"].fingerprint]),
     lambda k: f"the key {k['expired'].fingerprint} expired on {expires(k['expired'])}"),
    ("a key whose signing subkey has expired", lambda k: signer(k["own"], [k["gone"].fingerprint]),
     lambda k: f"the key {k['gone'].fingerprint}'s signing subkey"
     f" {k['gone'].subkeys[-1].fingerprint} expired on {expires(k['gone'], True)}"),
    ("a key with no key that can sign", lambda k: signer(k["own"], [k["certifier"].fingerprint]),
     lambda k: f"the key {k['certifier'].fingerprint} has no key that can sign"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, settings, said", REFUSALS, ids=[row[0] for row in REFUSALS])
def test_keys_that_cannot_sign_stop_the_release(made, what, settings, said):
    with pytest.raises(Failed) as refused:
        settings(made).check()
    assert str(refused.value).startswith("no signature can be made: ")
    assert said(made) in str(refused.value), f"{what}: {refused.value}"


@pytest.mark.check
def test_keys_that_last_sign(made, say):
    """Keys whose signing keys expire a few days after the limit, or never,
    sign, alone and together."""
    own = made["own"].signer.fingerprints
    for fingerprints in ([made["lasting"].fingerprint], [made["later"].fingerprint],
                         own + [made["later"].fingerprint, made["lasting"].fingerprint]):
        signer(made["own"], fingerprints).check()
    say(f"keys that expire in {openpgp.KEY_DAYS + 5} days, two years or never sign; a key that"
        f" cannot sign here, or that expires within {openpgp.KEY_DAYS} days, stops the release")
