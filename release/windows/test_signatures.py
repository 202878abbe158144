# SPDX-License-Identifier: MIT
"""The Authenticode certificate that a release is refused, before anything
is built, and the one it takes; the .exe's and the installer's signatures
(signatures.py): they hold, and for each case of the table, one thing
changed in a copy of the release's Windows files, the check finds the
fault and says it."""
import os
import shutil
import tempfile
import time

import pytest

from .. import proof
from ..run import Failed
from . import authenticode, preflight, signatures, throwaway, zip_again
from .authenticode import signed_anew
from .layout import PROGRAM

pytestmark = pytest.mark.check
PASSWORD = "authenticode-pass"


def noon(days):
    """Noon, UTC, so many days from today."""
    today = time.time() // 86400 * 86400
    return today + days * 86400 + 12 * 3600


def password(folder, text="wrong\n"):
    path = os.path.join(folder, "password")
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return path


def ending(days, name):
    """A certificate that ends at noon so many days from today, beside an
    authority that lasts a year, which is not the one judged."""
    def made(folder):
        secret = password(folder, "a password\n")
        pkcs12 = authenticode.code_signing(folder, f"salutation {name}", noon(days), secret,
                                           authority_days=365)
        return {"SALUTATION_AUTHENTICODE_CERT": pkcs12, "SALUTATION_AUTHENTICODE_PASS": secret}
    return made


def lasting(folder):
    return throwaway(folder, "salutation lasting")


def wrong_password(folder):
    return lasting(folder) | {"SALUTATION_AUTHENTICODE_PASS": password(folder)}


def no_password(folder):
    return {"SALUTATION_AUTHENTICODE_CERT": lasting(folder)["SALUTATION_AUTHENTICODE_CERT"]}


def no_file(folder):
    return lasting(folder) | {"SALUTATION_AUTHENTICODE_CERT": os.path.join(folder, "none.p12")}


def key_alone(folder):
    """A key, and beside it only an authority's certificate."""
    settings = lasting(folder)
    secret = settings["SALUTATION_AUTHENTICODE_PASS"]
    key, pkcs12 = os.path.join(folder, "key"), os.path.join(folder, "key-alone.p12")
    authenticode.openssl("genpkey", "-algorithm", "ed25519", "-out", key)
    authenticode.openssl("pkcs12", "-export", "-nocerts", "-inkey", key, "-certfile",
                         os.path.join(folder, "ca.pem"), "-passout", f"file:{secret}",
                         "-out", pkcs12)
    return settings | {"SALUTATION_AUTHENTICODE_CERT": pkcs12}


READABLE = ("SALUTATION_AUTHENTICODE_CERT and SALUTATION_AUTHENTICODE_PASS must name a PKCS#12"
            " file and its password's file, both readable")
SOON = "the code signing certificate CN=salutation soon in SALUTATION_AUTHENTICODE_CERT"
ENDED = "the code signing certificate CN=salutation ended in SALUTATION_AUTHENTICODE_CERT"
# Each certificate: how it is made, and what the release says of it: a
# refusal, or None where it signs with it.
CERTIFICATES = [
    ("a certificate that lasts", lasting, None),
    ("a wrong password", wrong_password, "SALUTATION_AUTHENTICODE_CERT cannot be opened with"
     " the password in SALUTATION_AUTHENTICODE_PASS"),
    ("no password's file", no_password, READABLE),
    ("no PKCS#12 file", no_file, READABLE),
    ("no certificate of its key", key_alone,
     "SALUTATION_AUTHENTICODE_CERT holds no certificate of its key"),
    ("a certificate that ends within 30 days", ending(10, "soon"),
     f"{SOON} ends on {authenticode.day(noon(10))} (UTC), within 30 days: renew it first"),
    ("a certificate that has ended", ending(-1, "ended"),
     f"{ENDED} ended on {authenticode.day(noon(-1))} (UTC): renew it first"),
]


@pytest.mark.parametrize("what, made, refusal", CERTIFICATES,
                         ids=[row[0] for row in CERTIFICATES])
def test_certificate(what, made, refusal, folder, capsys, say):
    settings = made(folder)
    if refusal is None:
        certificate = preflight(settings)
        assert certificate and certificate.pkcs12 == settings["SALUTATION_AUTHENTICODE_CERT"]
        said = capsys.readouterr().out.strip()
        assert said == f"release: the .exe signed with the certificate in {certificate.pkcs12}"
        say(f"{what}: taken: {said}")
        return
    with pytest.raises(Failed) as refused:
        preflight(settings)
    assert str(refused.value) == f"no signature can be made: {refusal}", \
        f"{what}: refused, but not as it should say"
    say(f"{what}: refused: {refused.value}")


def test_unnamed_certificate(capsys, say):
    assert preflight({}) is None
    said = capsys.readouterr().out.strip()
    assert said == "release: the .exe unsigned, as SALUTATION_AUTHENTICODE_CERT names no" \
        " certificate"
    say(f"no certificate named: {said}")


def test_signatures_hold(release, twins, plan, strangers, say):
    found = signatures.faults(release, twins, plan, strangers[0])
    assert not found, "the signatures do not hold:\n" + "\n".join(found)
    say("the .exe and the installer: signed by the published certificate, and not by another,"
        " the .exe with the digest of the build's, the installer holding the signed .exe"
        if plan.has("certificate") else "the .exe and the installer are the build's, unsigned")


def changed_program(plan, root, change):
    """The zip's program changed in place, the zip made again."""
    work = tempfile.mkdtemp(dir=root)
    zip_again(os.path.join(root, plan.path("windows-archive")), plan, work,
              lambda folder: change(os.path.join(folder, PROGRAM)))
    shutil.rmtree(work)


def published(plan, root, stranger):
    with open(os.path.join(root, plan.path("certificate")), "w", encoding="utf-8") as file:
        file.write("".join(stranger.chain()))


def installers(plan, root, change):
    for path in plan.paths("installer"):
        change(os.path.join(root, path))


def exe_by_another(plan, root, strangers):
    changed_program(plan, root, lambda program: signed_anew(program, strangers[1]))


def installer_by_another(plan, root, strangers):
    installers(plan, root, lambda msi: signed_anew(msi, strangers[1]))


def trusting_another(plan, root, strangers):
    with open(os.path.join(root, plan.path("certificate")), "a", encoding="utf-8") as file:
        file.write("".join(strangers[0].chain()))


def exe_changed(plan, root, strangers):
    def change(program):
        os.replace(authenticode.unsigned(program, program + ".bare"), program)
        proof.tamper(program)
        signed_anew(program, strangers[1])
    changed_program(plan, root, change)
    published(plan, root, strangers[1])
    installer_by_another(plan, root, strangers)


def installer_with_another_exe(plan, root, strangers):
    exe_by_another(plan, root, strangers)
    published(plan, root, strangers[1])
    installer_by_another(plan, root, strangers)


def exe_signed(plan, root, strangers):
    changed_program(plan, root, lambda program: signed_anew(program, strangers[1]))


def installer_signed(plan, root, strangers):
    installers(plan, root, lambda msi: signed_anew(msi, strangers[1]))


# Each case: whether it changes a signed release or an unsigned one (the
# builds' files, as their twins hold them), how, and what the check says.
CASES = [
    ("the .exe signed by another certificate", True, exe_by_another,
     "osslsigncode: the .exe is not signed by the published certificate"),
    ("the installer signed by another certificate", True, installer_by_another,
     "osslsigncode: the installer is not signed by the published certificate"),
    ("a published certificate that trusts another's too", True, trusting_another,
     "osslsigncode takes the .exe signed by another certificate"),
    ("the .exe changed, and signed by the certificate published", True, exe_changed,
     "the signed .exe has another Authenticode digest than the unsigned one"),
    ("the installer holding another signed .exe than the zip", True,
     installer_with_another_exe,
     "the installer does not hold the signed .exe that the zip holds"),
    ("an unsigned release's .exe signed", False, exe_signed,
     "the unsigned release's .exe is not the build's"),
    ("an unsigned release's installer signed", False, installer_signed,
     "the unsigned release's installer is not the build's"),
]


def pytest_generate_tests(metafunc):
    if "signature_case" in metafunc.fixturenames:
        plan = proof.planned(metafunc.config)
        table = [case for case in CASES if not case[1] or plan.has("certificate")]
        metafunc.parametrize("signature_case", table, ids=[case[0] for case in table])


def test_signature_fault_found(signature_case, release, twins, plan, strangers, folder, say):
    name, signed_release, change, said = signature_case
    root = os.path.join(folder, "case")
    os.mkdir(root)
    if not signed_release:
        release, plan = twins, plan.but(certificate=False)
    for artifact in plan.artifacts(channel="windows", made="build") + \
            plan.artifacts(channel="windows", made="sign"):
        for path in plan.paths(artifact):
            shutil.copy2(os.path.join(release, path), os.path.join(root, path))
    assert not signatures.faults(root, twins, plan, strangers[0]), \
        f"{name}: the copy does not hold before it is changed"
    change(plan, root, strangers)
    found = signatures.faults(root, twins, plan, strangers[0])
    assert said in found, f"{name}: the check does not say {said!r}, but:\n" + "\n".join(found)
    say(f"{name}: found: {said}")
