# SPDX-License-Identifier: MIT
"""The provenance's keys that a release is refused, before anything is
built, each with its one line, and those it signs with, alone or during a
change of key; and the release without a key, which holds no
provenance, and says so."""
import os
import socket
import time

import pytest

from ..openpgp import day
from ..run import Failed
from ..timestamps import make as make_authority
from . import THROWAWAY_DAYS, certificates, preflight
from .certificates import WANTED, Keys, certificates as read
from .conftest import DAY, settings

pytestmark = pytest.mark.check


def keys_of(*names):
    """The settings of the checks' own keys by their names, all of them, in
    that order."""
    def made(own, folder):
        chosen = [getattr(own, name) for name in names]
        return settings(Keys([each.key for each in chosen], [each.chains[0] for each in chosen],
                             own.passphrase, own.stamps.url, own.stamps.chain))
    return made


def issued(name, **options):
    return lambda own, folder: settings(own.keys(name, **options))


def but(**changes):
    """The signer's settings, each change a setting's name without its
    prefix, and its value, or how to make it of the folder."""
    def made(own, folder):
        found = settings(own.signer)
        for name, value in changes.items():
            found[f"SALUTATION_PROVENANCE_{name}"] = value(folder) if callable(value) else value
        return found
    return made


def wrong_passphrase(folder):
    path = os.path.join(folder, "wrong")
    with open(path, "w", encoding="utf-8") as file:
        file.write("wrong\n")
    return path


def chain_of(*parts):
    """The signer's settings, its chain its certificate and those that
    parts(own, folder) give, in a file of the folder."""
    def made(own, folder):
        chain = read(own.signer.chains[0])[:1] + [each for part in parts
                                                  for each in part(own, folder)]
        return but(CERT=certificates.write(folder, "chain.pem", chain))(own, folder)
    return made


def another_authority(own, folder):
    made = certificates.authority(os.path.join(folder, "another"), "salutation another authority",
                                  2 * THROWAWAY_DAYS)
    return read(made[0])


def short_authority(own, folder):
    """A key that lasts, from an authority that ends within KEY_DAYS."""
    made = certificates.authority(os.path.join(folder, "short"), "salutation short authority", 30)
    key, chain = certificates.issue(made, os.path.join(folder, "key"), "salutation short",
                                    time.time(), time.time() + THROWAWAY_DAYS * DAY,
                                    own.passphrase)
    return but(KEY=key, CERT=chain)(own, folder)


def closed_port(folder):
    """The address of a port of 127.0.0.1 where nothing answers."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return f"http://127.0.0.1:{port}/"


def other_authority(folder):
    make_authority(os.path.join(folder, "other"))
    return os.path.join(folder, "other", "chain.pem")


def rsa_authority(folder):
    """A chain of a time-stamping certificate of an RSA key, alone."""
    path = os.path.join(folder, "rsa.pem")
    certificates.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30",
                         "-subj", "/CN=salutation rsa time-stamping authority",
                         "-addext", "extendedKeyUsage=critical,timeStamping",
                         "-keyout", os.path.join(folder, "rsa.key"), "-out", path)
    return path


def end_of(chain, at=0):
    return day(read(chain)[at].end())


def subject(chain, at=0):
    return read(chain)[at].subject


# Each case: the settings, and what the release says of them: its refusal,
# made of the settings, or None where it signs with them.
PREFLIGHTS = [
    ("a key and its chain that last", keys_of("signer"), None),
    ("two keys, each with its chain", keys_of("signer", "other"), None),
    ("two keys and one chain", lambda own, folder: keys_of("signer", "other")(own, folder) | {
        "SALUTATION_PROVENANCE_CERT": own.signer.chains[0]},
     lambda s: "SALUTATION_PROVENANCE_KEY names 2 keys, and SALUTATION_PROVENANCE_CERT 1"
     " certificate chains: one for each key, in the same order"),
    ("a key file that cannot be read", but(KEY=lambda folder: os.path.join(folder, "none.pem")),
     lambda s: f"SALUTATION_PROVENANCE_KEY names {s['SALUTATION_PROVENANCE_KEY']}, which is no"
     " file that can be read"),
    ("a chain file that cannot be read", but(CERT=lambda folder: os.path.join(folder, "none")),
     lambda s: f"SALUTATION_PROVENANCE_CERT names {s['SALUTATION_PROVENANCE_CERT']}, which is no"
     " file that can be read"),
    ("a passphrase file that cannot be read", but(PASS=lambda folder: os.path.join(folder, "x")),
     lambda s: "SALUTATION_PROVENANCE_PASS names no file that can be read"),
    ("a wrong passphrase", but(PASS=wrong_passphrase),
     lambda s: f"the key in {s['SALUTATION_PROVENANCE_KEY']} cannot be opened with the"
     " passphrase in SALUTATION_PROVENANCE_PASS"),
    ("no passphrase, for a key that has one", but(PASS=""),
     lambda s: f"the key in {s['SALUTATION_PROVENANCE_KEY']} cannot be opened without a"
     " passphrase, and SALUTATION_PROVENANCE_PASS names none"),
    ("a key that is not ECDSA P-256", issued("p384", curve="P-384"),
     lambda s: f"the key in {s['SALUTATION_PROVENANCE_KEY']} is not an ECDSA P-256 key"),
    ("a chain that starts with another key's certificate",
     lambda own, folder: but(CERT=own.other.chains[0])(own, folder),
     lambda s: f"{s['SALUTATION_PROVENANCE_CERT']} does not start with the certificate of the"
     f" key in {s['SALUTATION_PROVENANCE_KEY']}"),
    ("a certificate not for code signing", issued("mail", usage="emailProtection"),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} is not for code signing"),
    # An identity that begins with the release's: a policy not anchored
    # would take it.
    ("a certificate of another identity",
     issued("elsewhere", identity=WANTED["identity"] + ":other"),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} does not name the release's identity,"
     f" {WANTED['identity']}, as its subjectAltName URI"),
    ("a certificate beside another authority",
     chain_of(another_authority),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} is not issued by the authority beside it"),
    ("a certificate with no authority beside it", chain_of(),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} is not issued by the authority beside it"),
    ("a certificate that ends within 90 days", issued("soon", days=(0, 30)),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} ends on {end_of(s['SALUTATION_PROVENANCE_CERT'])}"
     " (UTC), within 90 days: issue a new one first"),
    ("a certificate that has ended", issued("ended", days=(-30, -1)),
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'])} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} ended on {end_of(s['SALUTATION_PROVENANCE_CERT'])}"
     " (UTC): issue a new one first"),
    ("an authority that ends within 90 days", short_authority,
     lambda s: f"the certificate {subject(s['SALUTATION_PROVENANCE_CERT'], 1)} in"
     f" {s['SALUTATION_PROVENANCE_CERT']} ends on {end_of(s['SALUTATION_PROVENANCE_CERT'], 1)}"
     " (UTC), within 90 days"),
    ("no time-stamping authority", but(TIMESTAMP=""),
     lambda s: "SALUTATION_PROVENANCE_TIMESTAMP names no time-stamping authority"),
    ("a time-stamping chain that cannot be read",
     but(TIMESTAMP_CHAIN=lambda folder: os.path.join(folder, "none")),
     lambda s: "SALUTATION_PROVENANCE_TIMESTAMP_CHAIN names no file of certificates that can be"
     " read"),
    ("a time-stamping authority whose key is not ECDSA", but(TIMESTAMP_CHAIN=rsa_authority),
     lambda s: "the time-stamping authority CN=salutation rsa time-stamping authority in"
     " SALUTATION_PROVENANCE_TIMESTAMP_CHAIN signs with no ECDSA key, and the verifier takes"
     " ECDSA time stamps alone"),
    ("a time-stamping authority that does not answer", but(TIMESTAMP=closed_port),
     lambda s: f"the time-stamping authority {s['SALUTATION_PROVENANCE_TIMESTAMP']} gave no time"
     " stamp: "),
    ("a time-stamping chain of another authority", but(TIMESTAMP_CHAIN=other_authority),
     lambda s: f"the time stamp of {s['SALUTATION_PROVENANCE_TIMESTAMP']} does not verify with"
     " the certificates of SALUTATION_PROVENANCE_TIMESTAMP_CHAIN"),
]


@pytest.mark.parametrize("what, made, refusal", PREFLIGHTS, ids=[row[0] for row in PREFLIGHTS])
def test_keys(what, made, refusal, own, folder, capsys, say):
    given = made(own, folder)
    if refusal is None:
        keys = preflight(given)
        named = given["SALUTATION_PROVENANCE_KEY"].split(":")
        assert keys and keys.keys == named
        said = capsys.readouterr().out.strip()
        others = f"; the trusted root names the authorities of {', '.join(named)}" \
            if len(named) > 1 else ""
        assert said == f"release: the provenance signed with the key in {named[0]}," \
            f" time-stamped by {given['SALUTATION_PROVENANCE_TIMESTAMP']}{others}"
        say(f"{what}: taken: {said}")
        return
    with pytest.raises(Failed) as refused:
        preflight(given)
    assert str(refused.value).startswith(f"no signature can be made: {refusal(given)}"), \
        f"{what}: refused, but not as it should say: {refused.value}"
    say(f"{what}: refused: {refused.value}")


def test_no_key(capsys, say):
    assert preflight({}) is None
    said = capsys.readouterr().out.strip()
    assert said == "release: no provenance, as SALUTATION_PROVENANCE_KEY names no key"
    say(f"no key named: {said}")
