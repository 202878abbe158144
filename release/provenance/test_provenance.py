# SPDX-License-Identifier: MIT
"""The provenance, as a user checks it: the release's verifier, installed
as the README says, verifies it offline against the published trusted
root and each file that SHA256SUMS lists; its subjects are exactly those
files, with their SHA-256, and it names what the release was made from;
made again here, it is the same but for what it says of the builder. Each
fault of the mutation table, made in a copy of the release, is found; and
each bundle of the table of bundles is refused by the verifier as the
table says, or verified where it says so: among them, one stamped while
its certificate was valid, verified after the certificate's end."""
import base64
import json
import os
import shutil
import subprocess

import pytest

from .. import pipeline, proof, tables
from ..openpgp import day
from ..output import differences, sha256
from . import bundle, signed, statement
from .certificates import VERIFIER, WANTED, Certificate, certificates

pytestmark = pytest.mark.check


def command(verifier, bundle_path, root, files, at=None):
    """The verifier's command for the files, with no network, as a user runs
    it offline; at a time, in seconds since 1970, where given: its whole
    clock set to noon that day, by faketime."""
    # A network namespace of its own: no interface but a loopback that is
    # down.
    offline = ["unshare", "--net"] + ([] if os.getuid() == 0 else ["--map-root-user"])
    clock = ["faketime", f"{day(at)} 12:00:00"] if at else []
    return offline + clock + ["node", verifier, bundle_path, root, *files]


def verified(verifier, bundle_path, root, files, at=None, cwd=None):
    """What the verifier says of the files, where it verifies them."""
    done = subprocess.run(command(verifier, bundle_path, root, files, at), cwd=cwd,
                          capture_output=True, text=True)
    said = (done.stdout + done.stderr).strip()
    assert done.returncode == 0 and said.startswith("verify.js: verified "), \
        f"the verifier refuses {bundle_path}: {said}"
    return said


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def listed(release, plan):
    return statement.listed(os.path.join(release, plan.path("checksums")))


def faults(release, plan, verifier):
    """How the release's provenance and its verifier fall short: the
    verifier is not the project's, the statement's subjects are not the
    files of SHA256SUMS with their SHA-256, it does not name the source or
    the targets, or the verifier refuses it."""
    found = []
    published = os.path.join(release, plan.path("verifier"))
    ours = {name for name in os.listdir(VERIFIER) if os.path.isfile(os.path.join(VERIFIER, name))}
    found += differences(plan.path("verifier"), set(os.listdir(published)), ours)
    for name in sorted(set(os.listdir(published)) & ours):
        if sha256(os.path.join(published, name)) != sha256(os.path.join(VERIFIER, name)):
            found.append(f"{plan.path('verifier')}/{name} is not the project's own")
    try:
        said = statement.decoded(load(os.path.join(release, plan.path("provenance"))))
        subjects = [(each["name"], each["digest"]["sha256"]) for each in said["subject"]]
        definition = said["predicate"]["buildDefinition"]
    except (OSError, ValueError, KeyError, TypeError) as error:
        return found + [f"{plan.path('provenance')} holds no statement that can be read: {error!r}"]
    sums = dict(listed(release, plan))
    if len(dict(subjects)) != len(subjects):
        found.append("the provenance names a file twice")
    found += differences("the provenance", set(dict(subjects)), set(sums))
    for name, digest in subjects:
        if name in sums and digest != sums[name]:
            found.append(f"the provenance gives {name} the SHA-256 {digest}, and"
                         f" {plan.path('checksums')} {sums[name]}")
    digests = [each.get("digest") for each in definition.get("resolvedDependencies", [])]
    if plan.settings.get("commit") and {"gitCommit": plan.settings["commit"]} not in digests:
        found.append(f"the provenance does not name the commit {plan.settings['commit']}")
    if plan.has("source") and {"sha256": sha256(os.path.join(release, plan.path("source")))} \
            not in digests:
        found.append(f"the provenance does not name {plan.path('source')} by its SHA-256")
    targets = definition.get("externalParameters", {}).get("targets")
    if targets != plan.targets:
        found.append(f"the provenance names the targets {targets}, and the plan {plan.targets}")
    done = subprocess.run(command(verifier, plan.path("provenance"), plan.path("trusted-root"),
                                  list(sums)), cwd=release, capture_output=True, text=True)
    if done.returncode != 0:
        found.append(f"the verifier refuses the release: {(done.stdout + done.stderr).strip()}")
    return found


def test_the_provenance_holds(release, plan, verifier, say):
    assert faults(release, plan, verifier) == []
    said = verified(verifier, plan.path("provenance"), plan.path("trusted-root"),
                    [path for path, _ in listed(release, plan)], cwd=release)
    say(f"{plan.path('provenance')} names the files of {plan.path('checksums')}, the commit,"
        f" the source and the targets; offline, {said}")


def differing(one, other, where="the statement"):
    """The fields in which two statements differ, by their paths."""
    if isinstance(one, dict) and isinstance(other, dict):
        return [found for key in sorted(set(one) | set(other))
                for found in differing(one.get(key), other.get(key), f"{where}.{key}")]
    return [] if one == other else [where]


def test_made_again_the_same(release, plan, folder, say):
    """The statement, made again from the release here, is the one signed
    but for the builder's invocation: the same bytes from the same
    release, whatever folder, clock or order it is made in."""
    said = statement.decoded(load(os.path.join(release, plan.path("provenance"))))
    tests = "--no-tests" not in said["predicate"]["buildDefinition"]["externalParameters"][
        "command"]
    again = statement.made(pipeline.Release(tables.TOP, release, folder, plan, tests=tests))
    for each in (said, again):
        each["predicate"]["runDetails"]["metadata"].pop("invocationId")
    assert not differing(again, said), f"made again, the statement differs in" \
        f" {', '.join(differing(again, said))}"
    say(f"{plan.path('provenance')}: made again, its statement is the same but for its"
        " invocationId")


class Context:
    """What a case of the table of bundles is made of: the release, the
    checks' own release authority and keys, a stranger's, and a folder of
    the case's own."""

    def __init__(self, release, plan, own, stranger, folder):
        self.release, self.plan, self.own, self.stranger = release, plan, own, stranger
        self.folder = folder
        self.bundle = os.path.join(release, plan.path("provenance"))
        self.root = os.path.join(release, plan.path("trusted-root"))
        self.files = [os.path.join(release, path) for path, _ in listed(release, plan)]

    def released(self):
        return load(self.bundle)

    def statement(self):
        return statement.decoded(self.released())

    def changed(self):
        """A copy of the first file that SHA256SUMS lists, one byte changed,
        at the same path under the case's folder."""
        name = listed(self.release, self.plan)[0][0]
        path = os.path.join(self.folder, "changed", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(os.path.join(self.release, name), path)
        proof.tamper(path)
        return path


def resigned(edit):
    """The copy's statement edited, signed again by a key of the checks'
    own, and the copy's trusted root the one that names its authority: so
    that the check of the statement alone finds the fault."""
    def change(copy, plan, own):
        path = os.path.join(copy, plan.path("provenance"))
        said = statement.decoded(load(path))
        edit(said, plan)
        bundle.save(path, signed(statement.payload(said), own.signer))
        shutil.copyfile(own.root, os.path.join(copy, plan.path("trusted-root")))
    return change


def other_commit(said, plan):
    for each in said["predicate"]["buildDefinition"]["resolvedDependencies"]:
        if "gitCommit" in each.get("digest", {}):
            each["digest"]["gitCommit"] = "0" * 40


def fewer_targets(said, plan):
    said["predicate"]["buildDefinition"]["externalParameters"]["targets"].pop()


def first_listed_changed(copy, plan, own):
    with open(os.path.join(copy, listed(copy, plan)[0][0]), "ab") as file:
        file.write(b"\0")


def verifier_changed(copy, plan, own):
    proof.tamper(os.path.join(copy, plan.path("verifier"), "verify.js"))


def signed_elsewhere(copy, plan, own):
    path = os.path.join(copy, plan.path("provenance"))
    bundle.save(path, signed(statement.payload(statement.decoded(load(path))), own.signer))


# Each fault: what is changed, how, and what the check must say.
MUTATIONS = [pytest.param(what, change, said, id=what, marks=marks)
             for what, change, said, marks in [
    ("a subject missing", resigned(lambda said, plan: said["subject"].pop(0)),
     "the provenance lacks ['", []),
    ("a subject that SHA256SUMS does not list", resigned(lambda said, plan: said["subject"].append(
        {"name": "notes.txt", "digest": {"sha256": "0" * 64}})),
     "the provenance holds ['notes.txt']", []),
    ("a subject's SHA-256 changed", resigned(lambda said, plan: said["subject"][0]["digest"].update(
        sha256="0" * 64)), f"the SHA-256 {'0' * 64}, and", []),
    ("another commit", resigned(other_commit), "the provenance does not name the commit",
     [pytest.mark.holds("source")]),
    ("a target fewer", resigned(fewer_targets), "the provenance names the targets", []),
    ("a file changed", first_listed_changed, "the verifier refuses the release: verify.js: ", []),
    ("the verifier changed", verifier_changed, "verify.js is not the project's own", []),
    ("signed and time-stamped by authorities that the trusted root does not name",
     signed_elsewhere, "the verifier refuses the release: verify.js: ", []),
]]


@pytest.mark.parametrize("what, change, said", MUTATIONS)
def test_a_fault_is_found(release, plan, folder, own, verifier, what, change, said):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    change(copy, plan, own)
    found = faults(copy, plan, verifier)
    assert any(said in fault for fault in found), f"{what}: found {found}"


def statement_changed(c):
    """The first subject given the SHA-256 of a changed copy of its file,
    the signature left as it was."""
    changed = c.changed()
    made = c.released()
    said = statement.decoded(made)
    said["subject"][0]["digest"]["sha256"] = sha256(changed)
    made["dsseEnvelope"]["payload"] = bundle.text(statement.payload(said))
    return made, c.root, [changed], None


def another_keys_signature(c):
    """A key's signature, beside another key's certificate from the same
    trusted authority."""
    made = signed(statement.payload(c.statement()), c.own.signer)
    made["verificationMaterial"]["certificate"]["rawBytes"] = bundle.text(
        c.own.other.chain()[0].der())
    return made, c.own.root, c.files, None


def unstamped(c):
    made = c.released()
    del made["verificationMaterial"]["timestampVerificationData"]
    return made, c.root, c.files, None


def stamped_by_a_stranger(c):
    """The release's signature, time-stamped by an authority that its
    trusted root does not name."""
    made = c.released()
    signature = base64.b64decode(made["dsseEnvelope"]["signatures"][0]["sig"])
    reply = bundle.time_stamp(signature, c.own.stamps.url, certificates(c.own.stamps.chain))
    made["verificationMaterial"]["timestampVerificationData"] = {
        "rfc3161Timestamps": [{"signedTimestamp": bundle.text(reply)}]}
    return made, c.root, c.files, None


def by(keys, edit=None):
    """The release's statement, edited where edit is given, signed by the
    keys that keys(c) gives, of the checks' own authority."""
    def made(c):
        said = c.statement()
        if edit:
            edit(said)
        return signed(statement.payload(said), keys(c)), c.own.root, c.files, None
    return made


def issued(name, **options):
    return by(lambda c: c.own.keys(name, **options))


def after_its_end(c):
    """The release's bundle, verified a day after its signing certificate's
    end."""
    made = c.released()
    signing = Certificate.from_der(base64.b64decode(
        made["verificationMaterial"]["certificate"]["rawBytes"]))
    return made, c.root, c.files, signing.end() + 86400


# Each bundle: how it is made, of the release's, and what the verifier
# says: its refusal, as a regular expression, or None where it verifies.
BUNDLES = [
    ("a file changed", lambda c: (c.released(), c.root, [c.changed()], None),
     r"its SHA-256 is [0-9a-f]{64}, and the statement gives"),
    ("a file that the statement does not name",
     lambda c: (c.released(), c.root, [c.own.root], None), "the statement names no such file"),
    ("the statement changed", statement_changed,
     "SIGNATURE_ERROR: signature verification failed"),
    ("a signature by another key", another_keys_signature,
     "SIGNATURE_ERROR: signature verification failed"),
    ("a key whose authority the trusted root does not name", by(lambda c: c.stranger.signer),
     "CERTIFICATE_ERROR: Failed to verify certificate chain"),
    ("no time stamp", unstamped, "TIMESTAMP_ERROR: expected 1 tsa timestamps, got 0"),
    ("a time stamp by an authority that the trusted root does not name", stamped_by_a_stranger,
     "TIMESTAMP_ERROR: timestamp could not be verified"),
    ("a certificate that had ended when it was stamped", issued("ended", days=(-3, -1)),
     r"CERTIFICATE_ERROR: .*not valid or expired at the specified date"),
    ("a certificate not for code signing", issued("mail", usage="emailProtection"),
     "its signing certificate is not for code signing"),
    # An identity that begins with the release's: a policy not anchored
    # would take it.
    ("a certificate of another identity",
     issued("elsewhere", identity=WANTED["identity"] + ":other"),
     "UNTRUSTED_SIGNER_ERROR: certificate identity error"),
    ("a statement of another type", by(lambda c: c.own.signer, lambda said: said.update(
        predicateType="https://slsa.dev/provenance/v0.2")), "its statement's predicateType is"),
    ("the release's statement, signed by a key of the checks' own",
     by(lambda c: c.own.signer), None),
    ("the release's bundle, once its certificate has ended", after_its_end, None),
]


@pytest.mark.parametrize("what, made, refusal", BUNDLES, ids=[row[0] for row in BUNDLES])
def test_a_bundle(release, plan, folder, own, stranger, verifier, what, made, refusal, say):
    made_bundle, root, files, at = made(Context(release, plan, own, stranger, folder))
    path = os.path.join(folder, "bundle.json")
    bundle.save(path, made_bundle)
    if refusal is None:
        said = verified(verifier, path, root, files, at)
        say(f"{what}{f', verified on {day(at)}' if at else ''}: {said}")
        return
    proof.refused(what, refusal, command(verifier, path, root, files, at), say)
