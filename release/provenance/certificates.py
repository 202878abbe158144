# SPDX-License-Identifier: MIT
"""The provenance's keys, each with its certificate from the release
certificate authority, and the time-stamping authority that dates their
signatures, as the environment names them (release/provenance's
docstring): read and checked with the openssl command, which makes
throwaway ones too. Nothing here waits at a prompt, and no secret is
printed or written anywhere."""
import datetime
import json
import os
import re
import subprocess
import tempfile
import time

from ..openpgp import KEY_DAYS, day, refuse
from .. import x509
from ..x509 import openssl

HERE = os.path.dirname(os.path.abspath(__file__))
# The verifier that the release publishes, and what it holds a signing
# certificate and a statement to: the one place that says it.
VERIFIER = os.path.join(HERE, "verifier")
with open(os.path.join(VERIFIER, "package.json"), encoding="utf-8") as package:
    WANTED = json.load(package)["config"]
PEM = re.compile(r"-----BEGIN CERTIFICATE-----\n.*?\n-----END CERTIFICATE-----\n", re.S)
SETTINGS = ("SALUTATION_PROVENANCE_KEY", "SALUTATION_PROVENANCE_CERT",
            "SALUTATION_PROVENANCE_PASS", "SALUTATION_PROVENANCE_TIMESTAMP",
            "SALUTATION_PROVENANCE_TIMESTAMP_CHAIN")


def passin(passphrase):
    """openssl's option for the passphrase's file: an empty passphrase where
    there is none, so that an encrypted key fails rather than prompt."""
    return ["-passin", f"file:{passphrase}" if passphrase else "pass:"]


class Certificate:
    """One certificate, in PEM."""

    def __init__(self, pem):
        self.pem = pem

    @classmethod
    def from_der(cls, der):
        return cls(openssl("x509", "-inform", "DER", input=der).decode())

    def said(self, *options):
        return openssl("x509", "-noout", *options, input=self.pem.encode()).decode()

    @property
    def subject(self):
        return self.said("-subject", "-nameopt", "RFC2253").strip().removeprefix("subject=")

    def names(self):
        """Its subject's names by their short names (CN, O...)."""
        lines = self.said("-subject", "-nameopt", "sep_multiline,sname,utf8").splitlines()[1:]
        return dict(line.strip().split("=", 1) for line in lines if "=" in line)

    def date(self, option):
        said = self.said(option, "-dateopt", "iso_8601").strip().split("=", 1)[1]
        when = datetime.datetime.strptime(said, "%Y-%m-%d %H:%M:%SZ")
        return when.replace(tzinfo=datetime.timezone.utc).timestamp()

    def start(self):
        return self.date("-startdate")

    def end(self):
        return self.date("-enddate")

    def der(self):
        return openssl("x509", "-outform", "DER", input=self.pem.encode())

    def public_key(self):
        return self.said("-pubkey")

    def extension(self, name):
        """The lines of the extension, after its name; none where it has
        none."""
        lines = self.said("-ext", name).splitlines()
        return [line.strip() for line in lines[1:]] if lines and lines[0].startswith("X509v3") \
            else []

    def code_signing(self):
        return "Code Signing" in ", ".join(self.extension("extendedKeyUsage")).split(", ")

    def identities(self):
        """The URIs that its subjectAltName names."""
        return [name.removeprefix("URI:") for name in
                ", ".join(self.extension("subjectAltName")).split(", ") if name.startswith("URI:")]


def certificates(path):
    """Every certificate in the PEM file, in its order."""
    with open(path, encoding="utf-8", errors="replace") as file:
        return [Certificate(pem) for pem in PEM.findall(file.read())]


def write(folder, name, chain):
    """The certificates, in PEM, in the file name in folder; its path."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write("".join(certificate.pem for certificate in chain))
    return path


def public_key(key, passphrase):
    """The key's public half, in PEM; None where it cannot be opened."""
    done = subprocess.run(["openssl", "pkey", "-in", key, *passin(passphrase), "-pubout"],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return done.stdout if done.returncode == 0 and done.stdout else None


def issued(chain):
    """Whether the first certificate of the chain is issued by the rest,
    whose last is the root: at any time, as their dates are judged apart."""
    with tempfile.TemporaryDirectory() as folder:
        done = subprocess.run(["openssl", "verify", "-no_check_time", "-CAfile",
                               write(folder, "root", chain[-1:]), "-untrusted",
                               write(folder, "between", chain[1:]), write(folder, "leaf",
                                                                          chain[:1])],
                              capture_output=True)
    return len(chain) > 1 and done.returncode == 0


class Keys:
    """The keys that sign the provenance, the first alone, as a bundle
    carries one signature; each with its chain, whose authority the trusted
    root names; and the time-stamping authority."""

    def __init__(self, keys, chains, passphrase=None, timestamp=None, stamp_chain=None):
        self.keys, self.chains = list(keys), list(chains)
        self.passphrase = passphrase or None
        self.timestamp = timestamp or None
        self.stamp_chain = stamp_chain or None

    @classmethod
    def from_environment(cls, environment=os.environ):
        """The keys that the environment names, or None."""
        key, cert, passphrase, timestamp, stamp_chain = (environment.get(name, "")
                                                         for name in SETTINGS)
        if not key:
            return None
        return cls(key.split(":"), cert.split(":") if cert else [], passphrase, timestamp,
                   stamp_chain)

    @property
    def key(self):
        return self.keys[0]

    def chain(self, number=0):
        return certificates(self.chains[number])

    def authorities(self):
        """Each key's authority, its certificates as the chain gives them
        after the key's, once."""
        found = []
        for number in range(len(self.keys)):
            authority = self.chain(number)[1:]
            if [each.pem for each in authority] not in [[each.pem for each in known]
                                                        for known in found]:
                found.append(authority)
        return found

    def stamps(self):
        return certificates(self.stamp_chain)

    def check(self):
        """Fails, with the reason, where a key cannot sign here without a
        prompt, where its certificate is not of it, not for code signing
        as the release's identity, not issued by the authority beside it,
        or where a certificate of its chain has ended or ends within
        KEY_DAYS; or where no time-stamping authority is named that
        signs with an ECDSA key."""
        if len(self.chains) != len(self.keys):
            refuse(f"SALUTATION_PROVENANCE_KEY names {len(self.keys)} keys, and"
                   f" SALUTATION_PROVENANCE_CERT {len(self.chains)} certificate chains: one for"
                   " each key, in the same order")
        if self.passphrase and not os.access(self.passphrase, os.R_OK):
            refuse("SALUTATION_PROVENANCE_PASS names no file that can be read")
        for key, chain in zip(self.keys, self.chains):
            for name, path in (("SALUTATION_PROVENANCE_KEY", key),
                               ("SALUTATION_PROVENANCE_CERT", chain)):
                if not (os.path.isfile(path) and os.access(path, os.R_OK)):
                    refuse(f"{name} names {path}, which is no file that can be read")
            public = public_key(key, self.passphrase)
            if not public:
                refuse(f"the key in {key} cannot be opened with the passphrase in"
                       " SALUTATION_PROVENANCE_PASS" if self.passphrase else
                       f"the key in {key} cannot be opened without a passphrase, and"
                       " SALUTATION_PROVENANCE_PASS names none")
            said = openssl("pkey", "-pubin", "-noout", "-text", input=public.encode()).decode()
            if "NIST CURVE: P-256" not in said:
                refuse(f"the key in {key} is not an ECDSA P-256 key")
            found = certificates(chain)
            if not found or found[0].public_key() != public:
                refuse(f"{chain} does not start with the certificate of the key in {key}")
            own = found[0]
            where = f"the certificate {own.subject} in {chain}"
            if WANTED["identity"] not in own.identities():
                refuse(f"{where} does not name the release's identity, {WANTED['identity']},"
                       " as its subjectAltName URI")
            if not own.code_signing():
                refuse(f"{where} is not for code signing")
            if not issued(found):
                refuse(f"{where} is not issued by the authority beside it")
            for each in found:
                expiring(f"the certificate {each.subject} in {chain}", each.end())
        if not self.timestamp:
            refuse("SALUTATION_PROVENANCE_TIMESTAMP names no time-stamping authority: a"
                   " provenance without a time stamp is refused once its certificate ends")
        if not (self.stamp_chain and os.path.isfile(self.stamp_chain)
                and os.access(self.stamp_chain, os.R_OK) and self.stamps()):
            refuse("SALUTATION_PROVENANCE_TIMESTAMP_CHAIN names no file of certificates that can"
                   " be read")
        # @sigstore/verify knows time stamps signed with ECDSA alone.
        authority = self.stamps()[0]
        if "Public Key Algorithm: id-ecPublicKey" not in authority.said("-text"):
            refuse(f"the time-stamping authority {authority.subject} in"
                   " SALUTATION_PROVENANCE_TIMESTAMP_CHAIN signs with no ECDSA key, and the"
                   " verifier takes ECDSA time stamps alone")


def expiring(what, end):
    """Fails, naming the certificate as what, and the day, where it has ended
    or ends within KEY_DAYS."""
    if end <= time.time():
        refuse(f"{what} ended on {day(end)} (UTC): issue a new one first")
    if end <= time.time() + KEY_DAYS * 86400:
        refuse(f"{what} ends on {day(end)} (UTC), within {KEY_DAYS} days: issue a new one first")


def authority(folder, name, days):
    """A release certificate authority, named name, lasting days from now:
    its certificate and its key in folder, new; their paths."""
    os.makedirs(folder)
    pem, key = os.path.join(folder, "authority.pem"), os.path.join(folder, "authority.key")
    openssl("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
            "-days", str(days), "-subj", f"/CN={name}",
            "-addext", "basicConstraints=critical,CA:TRUE,pathlen:0",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-addext", "subjectKeyIdentifier=hash", "-keyout", key, "-out", pem)
    return pem, key


def issue(made, folder, name, start, end, passphrase, identity=WANTED["identity"],
          usage="codeSigning", curve="P-256"):
    """A key, in folder, new, encrypted with the passphrase in its file, and
    its chain: its certificate from the authority made (its certificate's
    and its key's paths), named name, for usage as identity, from start to
    end (seconds since 1970, in the past too, as `openssl ca` takes any),
    then the authority's. Their paths."""
    pem, authority_key = made
    os.makedirs(folder)
    key, chain = os.path.join(folder, "key.pem"), os.path.join(folder, "chain.pem")
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", f"ec_paramgen_curve:{curve}",
            "-aes-256-cbc", "-pass", f"file:{passphrase}", "-out", key)
    with tempfile.TemporaryDirectory(dir=folder) as work:
        request, certificate = os.path.join(work, "request"), os.path.join(work, "certificate")
        openssl("req", "-new", "-key", key, *passin(passphrase), "-subj", f"/CN={name}",
                "-out", request)
        x509.issue(pem, authority_key, request, certificate, [
            "basicConstraints = critical,CA:FALSE", "keyUsage = critical,digitalSignature",
            f"extendedKeyUsage = critical,{usage}", f"subjectAltName = URI:{identity}",
            "subjectKeyIdentifier = hash", "authorityKeyIdentifier = keyid:always"], start, end)
        write(folder, "chain.pem", certificates(certificate) + certificates(pem))
    return key, chain
