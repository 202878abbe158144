# SPDX-License-Identifier: MIT
"""Authenticode: the code signing certificate and its key, in a PKCS#12
file with its password in a file of its own, as the environment hands
them over, the way CI systems hand over secrets:
  SALUTATION_AUTHENTICODE_CERT       the PKCS#12 file
  SALUTATION_AUTHENTICODE_PASS       the file that holds its password
  SALUTATION_AUTHENTICODE_TIMESTAMP  a time-stamping server's URL, if any
What it signs, the .exe and the installer, osslsigncode signs and checks.
Nothing here waits at a prompt, and no secret is printed or written
anywhere but where the signature goes."""
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import time

from .. import x509
from ..openpgp import refuse
from ..run import fail, passes, run
from .layout import NAME

# The days that the code signing certificate must still last for a release
# to sign with it: one that ends sooner is renewed first, so that a
# signature without a time stamp stays good a while, and the next release
# finds a certificate that signs.
CERTIFICATE_DAYS = 30
PEM = re.compile(r"-----BEGIN CERTIFICATE-----\n.*?\n-----END CERTIFICATE-----\n", re.S)
# What osslsigncode calls the digest that a signature holds: an .exe's,
# and an installer's.
DIGEST = re.compile(r"^Current (?:message digest|DigitalSignature) *: *([0-9A-F]+)", re.M)


def openssl(*arguments, input=None):
    """What openssl wrote, given input on its standard input, where given;
    where it fails, so does the release, with what it said."""
    done = subprocess.run(["openssl", *arguments], input=input, capture_output=True,
                          text=True)
    if done.returncode != 0:
        fail(f"openssl {' '.join(arguments)} failed with status {done.returncode}:"
             f" {done.stderr.strip()}")
    return done.stdout


def certificate_end(pem):
    """When the certificate ends, in seconds since 1970."""
    said = openssl("x509", "-noout", "-enddate", "-dateopt", "iso_8601", input=pem)
    end = datetime.datetime.strptime(said.strip().split("=", 1)[1], "%Y-%m-%d %H:%M:%SZ")
    return end.replace(tzinfo=datetime.timezone.utc).timestamp()


def day(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


class Certificate:
    """A code signing certificate with its key, and the authorities that
    vouch for it, in a PKCS#12 file."""

    def __init__(self, pkcs12, password, timestamp=None):
        self.pkcs12 = pkcs12
        self.password = password
        self.timestamp = timestamp or None

    @classmethod
    def from_environment(cls, environment=os.environ):
        """The certificate that the environment names, or None."""
        if not environment.get("SALUTATION_AUTHENTICODE_CERT"):
            return None
        return cls(environment["SALUTATION_AUTHENTICODE_CERT"],
                   environment.get("SALUTATION_AUTHENTICODE_PASS", ""),
                   environment.get("SALUTATION_AUTHENTICODE_TIMESTAMP"))

    def opened(self, *options):
        return openssl("pkcs12", "-in", self.pkcs12, "-passin", f"file:{self.password}",
                       *options)

    def chain(self):
        """Every certificate in the file, in PEM, as it holds them: the code
        signing certificate and the authorities beside it."""
        return PEM.findall(self.opened("-nokeys"))

    def own(self):
        """The code signing certificate, in PEM: the one of the key, not an
        authority's beside it; or None."""
        # The key goes from one openssl to the other, and only its public
        # half is kept; a file that holds none has no certificate of it.
        key = subprocess.run(["openssl", "pkey", "-pubout"], input=self.opened("-nocerts",
                             "-nodes"), capture_output=True, text=True).stdout
        if not key:
            return None
        for pem in self.chain():
            if openssl("x509", "-noout", "-pubkey", input=pem) == key:
                return pem
        return None

    def check(self):
        """Fails, with the reason, where the file cannot be opened, holds no
        certificate of its key, or that certificate has ended or ends
        within CERTIFICATE_DAYS."""
        if not (os.access(self.pkcs12, os.R_OK) and self.password
                and os.access(self.password, os.R_OK)):
            refuse("SALUTATION_AUTHENTICODE_CERT and SALUTATION_AUTHENTICODE_PASS must name a"
                   " PKCS#12 file and its password's file, both readable")
        if not passes("openssl", "pkcs12", "-in", self.pkcs12, "-noout", "-passin",
                      f"file:{self.password}"):
            refuse("SALUTATION_AUTHENTICODE_CERT cannot be opened with the password in"
                   " SALUTATION_AUTHENTICODE_PASS")
        pem = self.own()
        if not pem:
            refuse("SALUTATION_AUTHENTICODE_CERT holds no certificate of its key")
        end = certificate_end(pem)
        if end > time.time() + CERTIFICATE_DAYS * 86400:
            return
        subject = openssl("x509", "-noout", "-subject", "-nameopt", "RFC2253",
                          input=pem).strip().removeprefix("subject=")
        where = f"the code signing certificate {subject} in SALUTATION_AUTHENTICODE_CERT"
        if end > time.time():
            refuse(f"{where} ends on {day(end)} (UTC), within {CERTIFICATE_DAYS} days: renew it"
                   " first")
        refuse(f"{where} ended on {day(end)} (UTC): renew it first")

    def sign(self, source, output):
        """output, new, the .exe or installer source with an Authenticode
        signature, time-stamped where a server is named, and source's mode:
        osslsigncode writes a file that no one may run, and a program
        signed is still a program."""
        stamp = ["-ts", self.timestamp] if self.timestamp else []
        run("osslsigncode", "sign", "-pkcs12", self.pkcs12, "-readpass", self.password,
            "-h", "sha256", "-n", NAME, *stamp, "-in", source, "-out", output)
        shutil.copymode(source, output)
        return output


def verify(path, authority, stamps=None, at=None):
    """Whether osslsigncode takes the file's signature, trusting the
    certificates in authority (at the time at, where given; trusting those
    in stamps for time stamps, where given), and what it said. Debian 12's
    osslsigncode (2.5) reads a time stamp's time as local time, so that in
    a zone ahead of UTC a stamp made now comes before its authority's
    certificate: it runs in UTC."""
    done = subprocess.run(["osslsigncode", "verify", "-CAfile", authority,
                           *(["-TSA-CAfile", stamps] if stamps else []),
                           *(["-time", str(int(at))] if at else []), "-in", path],
                          capture_output=True, text=True, env=dict(os.environ, TZ="UTC0"))
    return done.returncode == 0, done.stdout + done.stderr


def unsigned(path, output):
    """output, new, the file with its signature taken off; None where it
    has none."""
    done = subprocess.run(["osslsigncode", "remove-signature", "-in", path, "-out", output],
                          capture_output=True)
    return output if done.returncode == 0 and os.path.exists(output) else None


def signed_anew(path, certificate):
    """The file signed in place by the certificate, the signature it had, if
    any, taken off first."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(path)) as work:
        bare = unsigned(path, os.path.join(work, "bare")) or path
        os.replace(certificate.sign(bare, os.path.join(work, "signed")), path)


def digest(path, certificate):
    """The Authenticode digest of the file, as osslsigncode computes it and
    a signature holds it: of a signed file, or of an unsigned one once
    signed with the certificate; or None."""
    # It fails without the authority, having said what it computed.
    said = subprocess.run(["osslsigncode", "verify", "-in", path], capture_output=True,
                          text=True).stdout
    found = DIGEST.search(said)
    if not found:
        with tempfile.TemporaryDirectory() as folder:
            signed = certificate.sign(path, os.path.join(folder, "signed"))
            said = subprocess.run(["osslsigncode", "verify", "-in", signed],
                                  capture_output=True, text=True).stdout
        found = DIGEST.search(said)
    return found and found[1]


def signature_added(signed, twin):
    """The bytes signed are the bytes twin with their own Authenticode
    signature attached, as osslsigncode attaches one, and nothing else
    changed."""
    with tempfile.TemporaryDirectory() as folder:
        paths = {part: os.path.join(folder, part)
                 for part in ("signed", "twin", "signature", "joined")}
        for part, data in (("signed", signed), ("twin", twin)):
            with open(paths[part], "wb") as file:
                file.write(data)
        if subprocess.run(["osslsigncode", "extract-signature", "-in", paths["signed"], "-out",
                           paths["signature"]], capture_output=True).returncode != 0:
            return False
        # It verifies what it made too, which fails without the authority:
        # what counts here are the bytes it made.
        subprocess.run(["osslsigncode", "attach-signature", "-sigin", paths["signature"],
                        "-in", paths["twin"], "-out", paths["joined"]], capture_output=True)
        if not os.path.exists(paths["joined"]):
            return False
        with open(paths["joined"], "rb") as file:
            return file.read() == signed


def code_signing(folder, name, ends, password, authority_days=60):
    """folder/authenticode.p12, its password in the file password: a code
    signing certificate named name that ends at ends (seconds since 1970),
    with its key and its authority, which lasts authority_days from now and
    is folder/ca.pem too. Made by `openssl ca`, which can end one at any
    time, in the past too; the authority's key is thrown away."""
    authority, made = os.path.join(folder, "ca.pem"), os.path.join(folder, "authenticode.p12")
    with tempfile.TemporaryDirectory(dir=folder) as work:
        def path(part):
            return os.path.join(work, part)

        openssl("req", "-x509", "-newkey", "rsa:3072", "-nodes", "-days", str(authority_days),
                "-subj", f"/CN={name} CA", "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", "-keyout", path("ca.key"),
                "-out", authority)
        openssl("req", "-newkey", "rsa:3072", "-nodes", "-subj", f"/CN={name}", "-keyout",
                path("key"), "-out", path("request"))
        x509.issue(authority, path("ca.key"), path("request"), path("certificate"),
                   ["basicConstraints = CA:FALSE", "keyUsage = critical,digitalSignature",
                    "extendedKeyUsage = codeSigning"], min(time.time(), ends - 30 * 86400), ends)
        openssl("pkcs12", "-export", "-inkey", path("key"), "-in", path("certificate"),
                "-certfile", authority, "-passout", f"file:{password}", "-out", made)
    return made
