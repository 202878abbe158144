# SPDX-License-Identifier: MIT
"""The release's APT repository as it stands: it holds what the plan says
(faults.py), as each fault planted in a copy shows, each reported; and it
is signed by every published key, and by no other, with gpgv, or, where
the release is unsigned, holds no signature and no keyring package."""
import os
import re
import shutil
import subprocess

import pytest

from .. import openpgp, proof, tables
from .copies import apt_plan, publish_apt
from .faults import faults
from .keyring import KEYRING
from .repository import SIGNATURES, compress, list_path, sign

NATIVE = tables.native()
# Paths in the repository, as its faults name them.
SUITE = re.escape(os.path.relpath(tables.name("apt-suite"), tables.name("apt")))
POOL = re.escape(os.path.relpath(tables.name("apt-pool"), tables.name("apt")))


@pytest.mark.check
def test_repository_holds_what_the_plan_says(release, plan, say):
    found = faults(release, plan)
    assert not found, "the APT repository:\n  " + "\n  ".join(found)
    say(f"{plan.path('apt')}/ holds what the plan says: each architecture's list names its"
        " packages, with their sums" if plan.has("apt") else
        "the release holds no APT repository, as its plan says")


@pytest.mark.check
def test_signed_as_the_plan_says(release, plan, say):
    """Each signature of the Release, by each published key; none where
    the release is unsigned, and no keyring package."""
    if not plan.has("apt"):
        assert not os.path.exists(os.path.join(release, tables.name("apt"))), \
            "the release holds an APT repository, and no .deb"
        say("no .deb, and so no APT repository to sign")
        return
    suite = os.path.join(release, plan.path("apt-suite"))
    signatures = {"InRelease": None, "Release.gpg": os.path.join(suite, "Release")}
    if not plan.key:
        for path in [os.path.join(suite, name) for name in signatures] + [
                os.path.join(release, tables.name("keyring-package", plan.version))]:
            assert not os.path.exists(path), \
                f"an unsigned release holds {os.path.relpath(path, release)}"
        say("unsigned: no InRelease, no Release.gpg, and no keyring package")
        return
    keyring = os.path.join(release, plan.path("keyring"))
    published = openpgp.fingerprints(keyring)
    assert published, f"{plan.path('keyring')} holds no key"
    for name, data in signatures.items():
        signers = openpgp.signed_by(keyring, os.path.join(suite, name), data)
        assert signers == published, \
            f"gpgv: {name} is signed by {signers}, not by each published key, {published}"
    say(f"InRelease and Release.gpg: signed by each published key, {' '.join(published)}")


@pytest.mark.check
@pytest.mark.parametrize("name", SIGNATURES)
def test_another_key_refused(signed, keys, folder, name, say):
    """The Release signed by another key: gpgv takes no signature of it
    against the published keyring."""
    shutil.copyfile(os.path.join(signed.path("apt-suite"), "Release"),
                    os.path.join(folder, "Release"))
    sign(folder, keys("other").signer)
    signature = os.path.join(folder, name)
    data = None if name == "InRelease" else os.path.join(folder, "Release")
    assert openpgp.signed_by(signed.keyring, signature, data) == [], \
        f"gpgv takes {name} signed by another key"
    done = subprocess.run(["gpgv", "--keyring", signed.keyring, signature,
                           *([data] if data else [])], capture_output=True)
    assert done.returncode != 0, f"gpgv takes {name} signed by another key"
    say(f"gpgv: {name} signed by another key: refused")


# Where each part of a copy of the repository is.
def suite(copy, plan):
    return os.path.join(copy, plan.path("apt-suite"))


def listed(copy, plan, arch):
    return os.path.join(suite(copy, plan), list_path(arch))


def pooled(copy, plan, artifact, arch=None):
    return os.path.join(copy, plan.path("apt-pool"), os.path.basename(plan.path(artifact, arch)))


def edited(path, change):
    with open(path, encoding="utf-8") as file:
        text = file.read()
    with open(path, "w", encoding="utf-8") as file:
        file.write(change(text))


def relisted(copy, plan, arch, change):
    """A list changed, and compressed again."""
    path = listed(copy, plan, arch)
    edited(path, change)
    for ending in (".gz", ".xz"):
        os.remove(path + ending)
    compress(path)


def recompressed(copy, plan, ending):
    """This machine's list compressed as binary-all's."""
    shutil.copyfile(listed(copy, plan, "all") + ending, listed(copy, plan, NATIVE) + ending)


def stanza_more(copy, plan):
    """This machine's package in binary-all too."""
    with open(listed(copy, plan, NATIVE), encoding="utf-8") as file:
        stanza = next(block for block in file.read().split("\n\n")
                      if f"\nArchitecture: {NATIVE}\n" in f"\n{block}\n")
    relisted(copy, plan, "all", lambda text: f"{text}{stanza}\n\n")


def repacked(copy, plan, work, change):
    """The release's keyring package unpacked, changed, and packed again."""
    package = os.path.join(copy, plan.path("keyring-package"))
    unpacked = os.path.join(work, "unpacked")
    subprocess.run(["dpkg-deb", "-R", package, unpacked], check=True)
    change(unpacked)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", unpacked, package],
                   capture_output=True, check=True)


def written(path, data):
    with open(path, "wb") as file:
        file.write(data)


def unsigned(copy, plan, work, plant):
    """The repository published again unsigned, faultless, then a file of
    a signed one planted in it."""
    plan = apt_plan(plan, key=False)
    shutil.rmtree(os.path.join(copy, plan.path("apt")))
    for artifact in ("keyring-package", "keyring"):
        os.remove(os.path.join(copy, tables.name(artifact, plan.version)))
    publish_apt(copy, plan, None, work)
    found = faults(copy, plan)
    assert not found, "the repository published unsigned:\n  " + "\n  ".join(found)
    plant(copy, plan)
    return plan


def planted(where, name):
    """A file planted in the suite or the pool: its presence alone is the
    fault."""
    def planting(copy, plan):
        folder = suite(copy, plan) if where == "apt-suite" else \
            os.path.join(copy, plan.path("apt-pool"))
        shutil.copyfile(listed(copy, plan, NATIVE), os.path.join(folder, name))
    return planting


# Each fault planted in a copy of the repository, and what must say so.
MUTATIONS = [
    ("a .gz of another list", lambda c, p, w: recompressed(c, p, ".gz"),
     rf"binary-{NATIVE}/Packages\.gz is not .*binary-{NATIVE}/Packages compressed"),
    ("a .xz of another list", lambda c, p, w: recompressed(c, p, ".xz"),
     rf"binary-{NATIVE}/Packages\.xz is not .*binary-{NATIVE}/Packages compressed"),
    ("a list missing", lambda c, p, w: os.remove(listed(c, p, "all")),
     r"has no list for all"),
    ("a compressed list missing", lambda c, p, w: os.remove(listed(c, p, NATIVE) + ".xz"),
     rf"lacks \['{SUITE}/main/binary-{NATIVE}/Packages\.xz'\]"),
    ("a stanza more", lambda c, p, w: stanza_more(c, p),
     rf"binary-all/Packages names \[.*_{NATIVE}\.deb'\], not"),
    ("a stanza less", lambda c, p, w: relisted(c, p, "all", lambda text: ""),
     r"binary-all/Packages names \[\], not"),
    ("a pooled package missing", lambda c, p, w: os.remove(pooled(c, p, "deb", NATIVE)),
     rf"names {POOL}/\S+_{NATIVE}\.deb, which the repository lacks"),
    ("a pooled package changed", lambda c, p, w: proof.tamper(pooled(c, p, "deb", NATIVE)),
     rf"gives {POOL}/\S+ the sum (\w+), and it is (?!\1)"),
    ("the release's package changed",
     lambda c, p, w: proof.tamper(os.path.join(c, p.path("deb", NATIVE))),
     rf"the sum (\w+), and it is \1; the release's \S+_{NATIVE}\.deb is (?!\1)"),
    ("a sum changed in a list",
     lambda c, p, w: relisted(c, p, NATIVE, lambda text: re.sub(
         r"^SHA256: \w+$", "SHA256: " + "0" * 64, text, flags=re.M)),
     rf"binary-{NATIVE}/Packages gives \S+ the sum 0{{64}}"),
    ("a list changed after the Release",
     lambda c, p, w: relisted(c, p, NATIVE, lambda text: re.sub(
         r"^Description:.*$", lambda line: line[0].upper(), text, flags=re.M)),
     rf"Release gives main/binary-{NATIVE}/Packages the sum"),
    ("a list that is no xz", lambda c, p, w: written(listed(c, p, NATIVE) + ".xz", b"no xz"),
     r"the APT repository cannot be read: LZMAError"),
    ("no Release", lambda c, p, w: os.remove(os.path.join(suite(c, p), "Release")),
     r"the APT repository has no Release"),
    ("an architecture unnamed",
     lambda c, p, w: edited(os.path.join(suite(c, p), "Release"),
                            lambda text: text.replace(f" {NATIVE}", "", 1)),
     r"Release names the architectures"),
    ("binary-all not said to be read once",
     lambda c, p, w: edited(os.path.join(suite(c, p), "Release"), lambda text: re.sub(
         r"^No-Support-for-Architecture-all: .*\n", "", text, flags=re.M)),
     r"apt would read them twice"),
    ("a file more", lambda c, p, w: planted("apt-pool", "extra.deb")(c, p),
     rf"holds \['{POOL}/extra\.deb'\], which it should not"),
    ("no InRelease", lambda c, p, w: os.remove(os.path.join(suite(c, p), "InRelease")),
     rf"lacks \['{SUITE}/InRelease'\]"),
    ("a keyring published that is not the package's",
     lambda c, p, w: os.truncate(os.path.join(c, p.path("keyring")), 10),
     rf"'s {KEYRING} is not the release's {tables.name('keyring')}"),
    ("a keyring package of another version",
     lambda c, p, w: repacked(c, p, w, lambda root: edited(
         os.path.join(root, "DEBIAN", "control"),
         lambda text: re.sub(r"^Version: .*$", "Version: 0.9", text, flags=re.M))),
     rf"says 'Package: {tables.package('keyring-package')} Version: 0\.9', not"),
    ("a keyring package without its keyring",
     lambda c, p, w: repacked(c, p, w, lambda root: os.remove(
         os.path.join(root, KEYRING.lstrip("/")))),
     rf"holds no {KEYRING}"),
    ("an unsigned release with an InRelease",
     lambda c, p, w: unsigned(c, p, w, planted("apt-suite", "InRelease")),
     rf"holds \['{SUITE}/InRelease'\], which it should not"),
    ("an unsigned release with a Release.gpg",
     lambda c, p, w: unsigned(c, p, w, planted("apt-suite", "Release.gpg")),
     rf"holds \['{SUITE}/Release\.gpg'\], which it should not"),
    ("an unsigned release with a keyring package",
     lambda c, p, w: unsigned(c, p, w, planted(
         "apt-pool", tables.name("keyring-package", p.version))),
     rf"holds \['{POOL}/{tables.package('keyring-package')}_\S+'\], which"),
]


@pytest.mark.check
@pytest.mark.parametrize("mutate, pattern", [pytest.param(mutate, pattern, id=what)
                                             for what, mutate, pattern in MUTATIONS])
def test_fault_reported(signed, folder, mutate, pattern):
    copy = os.path.join(folder, "copy")
    shutil.copytree(signed.folder, copy, ignore=shutil.ignore_patterns("keys", "work"))
    work = os.path.join(folder, "work")
    os.mkdir(work)
    found = faults(copy, signed.plan)
    assert not found, "the repository before the fault is planted:\n  " + "\n  ".join(found)
    plan = mutate(copy, signed.plan, work) or signed.plan
    found = faults(copy, plan)
    assert any(re.search(pattern, fault) for fault in found), \
        f"not reported as /{pattern}/ says: {found}"
