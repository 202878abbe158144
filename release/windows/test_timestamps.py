# SPDX-License-Identifier: MIT
"""A signature time-stamped as the release time-stamps one outlives its
certificate, and one without a time stamp does not; so a code signing
certificate that ends, or that is replaced, asks nothing of those who have
the files it signed. The .exe of the release's zip, its signature taken
off where it has one, is signed as the release signs it, with a throwaway
certificate: once time-stamped by a throwaway authority on 127.0.0.1, once
not. Then osslsigncode verifies each at a time within the certificate's
life and at a time after its end, but within its authority's: the
time-stamped one is good at both, by its time stamp; the other is good at
the first, and refused at the second for the certificate's end alone.
osslsigncode checks a signature's certificates at the time of its time
stamp, where it has one that a trusted authority signed, and at the time
asked where it has none; and an authority's time stamp, too, at its own
time."""
import dataclasses
import os
import shutil
import tempfile
import time

import pytest

from ..run import Failed, passes
from . import authenticode, throwaway
from .authenticode import Certificate
from .signatures import program

pytestmark = pytest.mark.check


@dataclasses.dataclass
class Signed:
    # The code signing certificate's authority.
    authority: str
    # The time-stamping authority's root.
    stamps: str
    # The signatures' files, by what they are: stamped, unstamped.
    files: dict
    # The times they are judged at, by their names: within, after.
    times: dict


@pytest.fixture(scope="module")
def signed(release, plan, work, stamping_authority):
    authority = stamping_authority
    folder = tempfile.mkdtemp(prefix="stamps.", dir=work)
    certificate = Certificate.from_environment(throwaway(folder, "salutation stamp"))
    released = program(os.path.join(release, plan.path("windows-archive")), plan.version,
                       os.path.join(folder, "released.exe"))
    assert released, f"{plan.path('windows-archive')} holds no program"
    bare = released
    if plan.has("certificate"):
        bare = authenticode.unsigned(released, os.path.join(folder, "bare.exe"))
        assert bare, f"the .exe in {plan.path('windows-archive')} has no signature to take off"
    stamping = Certificate(certificate.pkcs12, certificate.password, authority.url)
    try:
        stamped = stamping.sign(bare, os.path.join(folder, "stamped.exe"))
    except Failed as failure:
        pytest.fail(f"the .exe could not be signed with a time stamp from the authority on"
                    f" port {authority.port}: {failure}")
    unstamped = certificate.sign(bare, os.path.join(folder, "unstamped.exe"))
    # The certificate ends; a day after, its authority still lasts, so that
    # a refusal then is the certificate's.
    ca = os.path.join(folder, "ca.pem")
    within = time.time()
    after = authenticode.certificate_end(certificate.own()) + 86400
    assert passes("openssl", "x509", "-noout", "-checkend", str(int(after - within + 86400)),
                  "-in", ca), \
        "the throwaway certificate's authority ends before the day after the certificate"
    yield Signed(ca, authority.root, {"stamped": stamped, "unstamped": unstamped},
                 {"within": within, "after": after})
    shutil.rmtree(folder)


def verdict(path, authority, stamps, at):
    """What osslsigncode makes of the file's signature at the time at,
    trusting stamps for time stamps: stamped, good by a time stamp that it
    verified; good, without; ended, refused as its certificate has ended;
    and what it said."""
    good, said = authenticode.verify(path, authority, stamps, at)
    lines = said.splitlines()
    if good and "Signature verification: ok" in lines:
        return "stamped" if "Timestamp Server Signature verification: ok" in lines else "good", \
            said
    return "ended" if not good and "certificate has expired" in said else None, said


# Each signature at each time, and the time-stamped one with its time
# stamp's authority not trusted, which is then no more than the other.
CASES = [
    ("stamped", "within", "the time-stamping authority", "stamped"),
    ("stamped", "after", "the time-stamping authority", "stamped"),
    ("unstamped", "within", "the time-stamping authority", "good"),
    ("unstamped", "after", "the time-stamping authority", "ended"),
    ("stamped", "after", "the code signing authority alone", "ended"),
]


@pytest.mark.parametrize("file, at, trusting, wanted", CASES,
                         ids=[f"{row[0]} {row[1]}, trusting {row[2]}" for row in CASES])
def test_time_stamp(file, at, trusting, wanted, signed, say):
    stamps = signed.stamps if trusting == "the time-stamping authority" else signed.authority
    got, said = verdict(signed.files[file], signed.authority, stamps, signed.times[at])
    day = authenticode.day(signed.times[at])
    what = f"{file}.exe on {day}, trusting {trusting} for time stamps"
    assert got == wanted, f"{what}: wanted {wanted!r}, got {got!r}:\n{said}"
    say(f"{what}: {got}")
