# SPDX-License-Identifier: MIT
"""A statement signed as a Sigstore bundle, with the openssl command: a
DSSE envelope, its ECDSA P-256 signature over DSSE's pre-authentication
encoding, and an RFC 3161 time stamp over that signature's bytes, from the
time-stamping authority at a URL; and the trusted root that @sigstore/verify
takes it with, which names the release certificate authorities and the
time-stamping authority, and no transparency log. Bytes in both are
base64, certificates DER, times RFC 3339, as the protobuf JSON of
Sigstore's formats has them."""
import base64
import datetime
import json
import os
import subprocess
import tempfile
import urllib.error
import urllib.request

from ..run import fail
from ..x509 import openssl
from .certificates import WANTED, passin, write

BUNDLE_TYPE = "application/vnd.dev.sigstore.bundle.v0.3+json"
ROOT_TYPE = "application/vnd.dev.sigstore.trustedroot+json;version=0.1"
QUERY = "application/timestamp-query"


def text(data):
    return base64.b64encode(data).decode("ascii")


def pae(payload, payload_type=WANTED["payloadType"]):
    """DSSE's pre-authentication encoding of the payload: what is signed."""
    kind = payload_type.encode()
    return b"DSSEv1 %d %s %d %s" % (len(kind), kind, len(payload), payload)


def signature(payload, key, passphrase, certificate):
    """The DER ECDSA signature, over SHA-256, of the payload's encoding, by
    the key; checked at once with the certificate's public key, so that a
    key that is not the certificate's signs nothing."""
    signed = pae(payload)
    made = openssl("dgst", "-sha256", "-sign", key, *passin(passphrase), input=signed)
    with tempfile.TemporaryDirectory() as folder:
        public, sig = os.path.join(folder, "public.pem"), os.path.join(folder, "signature")
        with open(public, "w", encoding="utf-8") as file:
            file.write(certificate.public_key())
        with open(sig, "wb") as file:
            file.write(made)
        openssl("dgst", "-sha256", "-verify", public, "-signature", sig, input=signed)
    return made


def time_stamp(data, url, chain):
    """The RFC 3161 reply (TimeStampResp, DER) of the authority at url for
    the data, checked with the chain (the authority's certificate first,
    its root last)."""
    with tempfile.TemporaryDirectory() as folder:
        def path(name):
            return os.path.join(folder, name)

        with open(path("data"), "wb") as file:
            file.write(data)
        openssl("ts", "-query", "-data", path("data"), "-sha256", "-cert", "-out", path("query"))
        with open(path("query"), "rb") as file:
            query = file.read()
        request = urllib.request.Request(url, data=query, headers={"Content-Type": QUERY})
        try:
            with urllib.request.urlopen(request, timeout=60) as answer:
                reply = answer.read()
        except (urllib.error.URLError, OSError, ValueError) as error:
            fail(f"the time-stamping authority {url} gave no time stamp:"
                 f" {getattr(error, 'reason', error)}")
        with open(path("reply"), "wb") as file:
            file.write(reply)
        checked = subprocess.run(
            ["openssl", "ts", "-verify", "-in", path("reply"), "-data", path("data"),
             "-CAfile", write(folder, "root", chain[-1:]), "-untrusted",
             write(folder, "chain", chain)], capture_output=True, text=True)
        if checked.returncode != 0:
            # openssl says why on its last line.
            why = checked.stderr.strip().splitlines()[-1:]
            fail(f"the time stamp of {url} does not verify with the certificates of"
                 f" SALUTATION_PROVENANCE_TIMESTAMP_CHAIN" + "".join(f": {line}" for line in why))
    return reply


def bundle(payload, signed, certificate, reply=None):
    """The bundle of the payload, signed by the certificate's key, with the
    time stamp reply where given."""
    material = {"certificate": {"rawBytes": text(certificate.der())}, "tlogEntries": []}
    if reply is not None:
        material["timestampVerificationData"] = {
            "rfc3161Timestamps": [{"signedTimestamp": text(reply)}]}
    return {
        "mediaType": BUNDLE_TYPE,
        "verificationMaterial": material,
        "dsseEnvelope": {
            "payload": text(payload),
            "payloadType": WANTED["payloadType"],
            "signatures": [{"sig": text(signed), "keyid": ""}],
        },
    }


def rfc3339(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def trusted(chain):
    """An authority of the trusted root: its chain, the authority's own
    certificate first, named by it, from its start."""
    names = chain[0].names()
    return {
        "subject": {key: names[short] for key, short in (("organization", "O"),
                                                         ("commonName", "CN")) if short in names},
        "certChain": {"certificates": [{"rawBytes": text(each.der())} for each in chain]},
        "validFor": {"start": rfc3339(chain[0].start())},
    }


def trusted_root(authorities, stamps):
    """The trusted root of the release certificate authorities, each a
    chain, and the time-stamping authority's chain."""
    return {
        "mediaType": ROOT_TYPE,
        "tlogs": [],
        "certificateAuthorities": [trusted(chain) for chain in authorities],
        "ctlogs": [],
        "timestampAuthorities": [trusted(stamps)],
    }


def save(path, value):
    with open(path, "w", encoding="utf-8") as file:
        json.dump(value, file, indent=1)
        file.write("\n")
