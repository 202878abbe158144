# SPDX-License-Identifier: MIT
"""The release's RPM packages and their repository, as they stand: the
repository's metadata names each package beside it with its sum, and each
of its own parts with theirs; each package is signed by the published key
alone, and has the digests of its twin, the package as the build made it,
and the same members and every byte after its signature; the metadata is
signed by every published key; and an unsigned release signs none of it.
Each check fails where a copy of the release is changed as its table says.
And a passphrase's file that rpmsign cannot read stops the release before
anything is made."""
import gzip
import os
import re
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

import pytest

from .. import output, pipeline, proof, tables
from ..output import sha256
from ..openpgp import Signer
from ..plan import Plan
from ..run import Failed
from . import COMMON, REPO, header, part, plan as preflight, remade, signed, twin

# What rpmkeys says of a package whose digests and signatures it finds
# good, with the keys in its database.
GOOD = r": digests signatures OK$"


def rpm_faults(folder, plan):
    """The RPM repository's metadata names each of the release's RPM
    packages, beside it, with the package's sum, and nothing else; and
    repomd.xml names each part of the metadata with its own sum. A release
    without RPM packages has no repository."""
    if not plan.has("dnf"):
        held = os.path.lexists(os.path.join(folder, tables.name("dnf")))
        return [f"a release without RPM packages holds {tables.name('dnf')}"] if held else []
    repository = os.path.join(folder, plan.path("dnf"))
    metadata = plan.path("dnf-metadata")
    faults = []
    try:
        parts = {data.get("type"): data for data in
                 ElementTree.parse(os.path.join(folder, metadata)).getroot().findall(
                     f"{REPO}data")}
        for data in parts.values():
            href = data.find(f"{REPO}location").get("href")
            checksum = data.find(f"{REPO}checksum")
            path = os.path.join(repository, href)
            if not os.path.isfile(path):
                faults.append(f"{metadata} names {href}, which the repository lacks")
            elif checksum.get("type") != "sha256" or checksum.text != sha256(path):
                faults.append(f"{metadata} gives {href} the {checksum.get('type')}"
                              f" {checksum.text}, and it is {sha256(path)}")
        primary = parts["primary"].find(f"{REPO}location").get("href")
        with gzip.open(os.path.join(repository, primary)) as file:
            packages = ElementTree.parse(file).getroot().findall(f"{COMMON}package")
        listed = {package.find(f"{COMMON}location").get("href"):
                  package.find(f"{COMMON}checksum") for package in packages}
    except (OSError, ElementTree.ParseError, AttributeError, KeyError) as error:
        return faults + [f"the RPM repository cannot be read: {error!r}"]
    where = f"{plan.path('dnf')}/{primary}"
    rpms = set(plan.paths("rpm"))
    faults += output.differences(where, set(listed), rpms)
    for rpm in sorted(set(listed) & rpms):
        path, released = os.path.join(repository, rpm), os.path.join(folder, rpm)
        if not os.path.isfile(path):
            faults.append(f"{where} names {rpm}, which the repository lacks")
        elif listed[rpm].get("type") != "sha256" or \
                not listed[rpm].text == sha256(path) == sha256(released):
            faults.append(f"{where} gives {rpm} the {listed[rpm].get('type')}"
                          f" {listed[rpm].text}, and it is {sha256(path)}; the release's"
                          f" {rpm} is {sha256(released)}")
    return faults


def checked(database, path):
    """What rpmkeys says of the package's digests and signatures, with the
    keys in database."""
    done = subprocess.run(["rpmkeys", "--dbpath", database, "--checksig", path],
                          capture_output=True, text=True)
    return done.stdout + done.stderr


def sqv(keyring, signature, data):
    return subprocess.run(["sqv", "--keyring", keyring, signature, data],
                          capture_output=True).returncode == 0


def signature_faults(folder, plan, twins, other, work):
    """Each RPM package is signed by the published key, by rpm's own reader
    of signatures, with the key in a database of the check's own, and has
    the header and payload digests of its twin; its twin signed by another
    key is refused. repomd.xml.asc is a good signature of repomd.xml by the
    published keys, as sqv reads them, and one by another key is not."""
    faults = []
    database = os.path.join(work, "rpmdb")
    subprocess.run(["rpmkeys", "--dbpath", database, "--import",
                    os.path.join(folder, plan.path("key"))], check=True, capture_output=True)
    digests = "%{SHA256HEADER} %{PAYLOADDIGEST}"
    for rpm in plan.paths("rpm"):
        path, unsigned = os.path.join(folder, rpm), os.path.join(twins, rpm)
        if not re.search(GOOD, checked(database, path), re.M):
            faults.append(f"{rpm} is not signed by the published key:"
                          f" {checked(database, path).strip()}")
        if header(path, digests) != header(unsigned, digests):
            faults.append(f"{rpm}, signed, has other digests than unsigned")
        copy = os.path.join(work, rpm)
        shutil.copy(unsigned, copy)
        signed(other, [copy])
        if re.search(GOOD, checked(database, copy), re.M):
            faults.append(f"rpm takes {rpm} signed by another key")
    if plan.has("dnf"):
        metadata = plan.path("dnf-metadata")
        keyring = os.path.join(folder, plan.path("keyring"))
        path = os.path.join(folder, metadata)
        if not sqv(keyring, f"{path}.asc", path):
            faults.append(f"sqv: {metadata}.asc is not a good signature of {metadata} by the"
                          " published key")
        copy = os.path.join(work, os.path.basename(metadata))
        shutil.copy(path, copy)
        if sqv(keyring, other.detached(copy), copy):
            faults.append(f"sqv takes a signature of {metadata} by another key")
    return faults


def unsigned_faults(folder, plan):
    """An unsigned release signs no RPM package, and not its repository's
    metadata."""
    faults = [f"{rpm} is signed in an unsigned release" for rpm in plan.paths("rpm")
              if header(os.path.join(folder, rpm), "%{RSAHEADER:pgpsig}") != "(none)"]
    if plan.has("dnf") and os.path.lexists(os.path.join(folder, plan.path("dnf-metadata"))
                                           + ".asc"):
        faults.append(f"an unsigned release holds {plan.path('dnf-metadata')}.asc")
    return faults


@pytest.fixture
def packages(plan):
    """The release's RPM packages, which the checks of the marks
    holds("rpm") need."""
    return plan.paths("rpm")


@pytest.mark.check
def test_repository(release, plan, say):
    assert rpm_faults(release, plan) == []
    say(f"the repository's metadata names {len(plan.paths('rpm'))} packages beside it, each"
        " with its sum, and each part of it with its own")


def primary_text(copy, plan, change):
    """The repository's package list in copy, its text changed by
    change(text)."""
    path = part(copy, plan, "primary")
    with gzip.open(path, "rt", encoding="utf-8") as file:
        text = file.read()
    changed = change(text)
    assert changed != text, f"{path}: nothing to change"
    with gzip.open(path, "wt", encoding="utf-8") as file:
        file.write(changed)


def first_stanza(text):
    return re.search(r"<package .*?</package>\n", text, re.S)[0]


# Each row: what is changed in a copy of the release, how, and the fault
# that rpm_faults must find.
REPOSITORY_MUTATIONS = [
    ("a package listed that the release lacks",
     lambda copy, plan, rpm: primary_text(copy, plan, lambda text: text.replace(
         first_stanza(text), first_stanza(text) + re.sub(
             r'href="[^"]+"', 'href="salutation-0.1-1.noarch.rpm"', first_stanza(text)))),
     r"holds \['salutation-0\.1-1\.noarch\.rpm'\], which it should not"),
    ("a package of the release not listed",
     lambda copy, plan, rpm: primary_text(copy, plan, lambda text: text.replace(
         first_stanza(text), "")),
     r"lacks \['[^']+\.rpm'\]"),
    ("a package listed, but not in the repository",
     lambda copy, plan, rpm: os.remove(os.path.join(copy, plan.path("dnf"), rpm)),
     r"names \S+\.rpm, which the repository lacks"),
    ("a package changed in the repository",
     lambda copy, plan, rpm: proof.tamper(os.path.join(copy, plan.path("dnf"), rpm)),
     r"gives \S+\.rpm the sha256 [0-9a-f]{64}, and it is [0-9a-f]{64}; the release's"),
    ("a package of the release changed",
     lambda copy, plan, rpm: proof.tamper(os.path.join(copy, rpm)),
     r"gives \S+\.rpm the sha256 [0-9a-f]{64}, and it is [0-9a-f]{64}; the release's"),
    ("a package's sum of another kind",
     lambda copy, plan, rpm: primary_text(copy, plan, lambda text: text.replace(
         '<checksum type="sha256" pkgid="YES">', '<checksum type="sha1" pkgid="YES">', 1)),
     r"gives \S+\.rpm the sha1 "),
    ("a part of the metadata changed",
     lambda copy, plan, rpm: proof.tamper(part(copy, plan, "filelists")),
     r"repomd\.xml gives repodata/\S+-filelists\.xml\.gz the sha256 [0-9a-f]{64}, and it is"),
    ("a part of the metadata missing",
     lambda copy, plan, rpm: os.remove(part(copy, plan, "other")),
     r"repomd\.xml names repodata/\S+-other\.xml\.gz, which the repository lacks"),
    ("repomd.xml cut short",
     lambda copy, plan, rpm: os.truncate(os.path.join(copy, plan.path("dnf-metadata")), 200),
     r"the RPM repository cannot be read: ParseError"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, fault", REPOSITORY_MUTATIONS,
                         ids=[row[0] for row in REPOSITORY_MUTATIONS])
@pytest.mark.holds("rpm")
def test_repository_changed(release, plan, packages, folder, what, change, fault):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    assert rpm_faults(copy, plan) == [], "the copy is not the release"
    change(copy, plan, packages[0])
    found = rpm_faults(copy, plan)
    assert any(re.search(fault, each) for each in found), \
        f"{what}: not found as /{fault}/ says, but {found}"


@pytest.mark.holds("rpm")
@pytest.mark.check
def test_signatures(release, plan, twins, keys, folder, packages, say):
    if plan.key:
        assert signature_faults(release, plan, twins, keys("other").signer, folder) == []
        say(f"each RPM package signed by the published key, with its twin's digests, and"
            f" {plan.path('dnf-metadata')} by the published keys; neither taken signed by"
            " another key")
    else:
        assert unsigned_faults(release, plan) == []
        say("no RPM package signed, and no signature of the repository: the release is"
            " unsigned")


def published_unsigned(plan, twins, folder):
    """The release's RPM packages and their repository, as the channel's
    own stages make them of the twins where no key is given: a release's
    copy of the RPM channel's files alone."""
    made = plan.but(key=False, certificate=False, checkout=False,
                    only=plan.artifacts(channel="rpm"))
    top = os.path.join(folder, "unsigned")
    os.mkdir(top)
    for rpm in made.paths("rpm"):
        shutil.copy(os.path.join(twins, rpm), top)
    release = pipeline.Release(tables.TOP, top, folder, made)
    pipeline.run_stages(release, ["sign", "publish"], only=["rpm"])
    return top, made


# Each row: what is changed in an unsigned release that the channel made,
# how, with the keys given, and the fault that unsigned_faults must find,
# where it must find one.
UNSIGNED_MUTATIONS = [
    ("as the channel made it", None, None),
    ("an RPM package signed",
     lambda top, plan, signer: signed(signer, [os.path.join(top, plan.paths("rpm")[0])]),
     r"\.rpm is signed in an unsigned release"),
    ("its metadata signed",
     lambda top, plan, signer: signer.detached(os.path.join(top, plan.path("dnf-metadata"))),
     r"an unsigned release holds \S+/repomd\.xml\.asc"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, fault", UNSIGNED_MUTATIONS,
                         ids=[row[0] for row in UNSIGNED_MUTATIONS])
@pytest.mark.holds("rpm")
def test_unsigned(plan, twins, packages, keys, folder, what, change, fault):
    top, made = published_unsigned(plan, twins, folder)
    assert rpm_faults(top, made) == []
    if change:
        change(top, made, keys("unsigned").signer)
    found = unsigned_faults(top, made)
    if fault:
        assert any(re.search(fault, each) for each in found), \
            f"{what}: not found as /{fault}/ says, but {found}"
    else:
        assert found == []


@pytest.mark.holds("rpm")
@pytest.mark.check
def test_twins(release, twins, packages, say):
    faults = []
    for rpm in packages:
        found, said = twin(os.path.join(release, rpm), os.path.join(twins, rpm))
        faults += [f"{rpm}: {fault}" for fault in found]
    assert faults == []
    say(f"each RPM package: {said}")


def changed_file(file, how):
    """A change to the files of a package, to the file of packaging/installed
    by that name."""
    def change(files):
        how(os.path.join(files, tables.installed(file, "rpm")))
    return change


def header_changed(path):
    """The package with one letter of its description changed: its header,
    not its payload, which is compressed."""
    with open(path, "rb") as file:
        data = bytearray(file.read())
    data[data.index(header(path, "%{DESCRIPTION}").encode()[:40])] ^= 0x20
    with open(path, "wb") as file:
        file.write(data)


def remade_as(change):
    """The package made again from its files, at its version, changed by
    change(files)."""
    def making(path, work):
        version = header(path, "%{VERSION}")
        remade(path, version, path + ".remade", work, change)
        os.replace(path + ".remade", path)
    return making


# Each row: how a copy of a signed package is changed, and the fault that
# twin() must find between it and its twin.
TWIN_MUTATIONS = [
    ("a member changed", remade_as(changed_file("copyright", proof.tamper)),
     r"copyright differs from unsigned"),
    ("a mode changed", remade_as(changed_file("manual", lambda path: os.chmod(path, 0o600))),
     r"salutation\.1\.gz: its mode is '600', and unsigned '644'"),
    ("a member added", remade_as(changed_file(
        "changelog", lambda path: shutil.copy(path, path + ".extra"))),
     r"its members are \[.*changelog\.gz\.extra.*\], and unsigned"),
    ("the payload changed", lambda path, work: proof.tamper(path, -100),
     r"its header or payload differs from unsigned"),
    ("the header changed", lambda path, work: header_changed(path),
     r"its header or payload differs from unsigned"),
    ("its twin missing", None, r"it has no twin "),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, fault", TWIN_MUTATIONS,
                         ids=[row[0] for row in TWIN_MUTATIONS])
@pytest.mark.holds("rpm")
def test_twin_changed(release, twins, packages, folder, what, change, fault):
    rpm = packages[0]
    copy = os.path.join(folder, rpm)
    shutil.copy(os.path.join(release, rpm), copy)
    unsigned = os.path.join(twins, rpm)
    if change:
        change(copy, folder)
    else:
        unsigned = os.path.join(folder, "no such twin.rpm")
    found, _ = twin(copy, unsigned)
    assert any(re.search(fault, each) for each in found), \
        f"{what}: not found as /{fault}/ says, but {found}"


# Each row: the passphrase's file, and whether the release must stop
# before anything is made.
PASSPHRASES = [
    ("/tmp/signing pass", True),
    ("/tmp/signing\tpass", True),
    ("/tmp/signing-pass", False),
]


@pytest.mark.check
@pytest.mark.parametrize("passphrase, refused", PASSPHRASES,
                         ids=[repr(row[0]) for row in PASSPHRASES])
def test_passphrase_path(passphrase, refused):
    plan = Plan("1.0.0", 0, [tables.native()], key=True)
    release = pipeline.Release(tables.TOP, None, None, plan,
                               Signer(["0" * 40], passphrase))
    if refused:
        with pytest.raises(Failed, match="^no signature can be made: SALUTATION_SIGNING_PASS"
                           " names a file with a space in its path, which rpmsign cannot"
                           " read$"):
            preflight(release)
    else:
        preflight(release)
