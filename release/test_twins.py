# SPDX-License-Identifier: MIT
"""Signing changed nothing but signatures: each package that a build made
has a twin, the package as the build made it, or, for one made again from
a signed program, as it was made then; and the release's package is its
twin, byte for byte, or, where its channel compares them (its twin()), its
twin with signatures added and nothing else changed. The check fails where
it finds nothing to compare."""
import importlib
import os
import shutil

import pytest

from . import tables


def faults(release, twins, plan):
    """Each fault, and what each package compared is, said."""
    found, said = [], []
    for artifact in plan.artifacts(made="build"):
        compare = getattr(importlib.import_module(
            f"release.{tables.ARTIFACTS[artifact]['channel']}"), "twin", None)
        for path in plan.paths(artifact):
            signed, twin = os.path.join(release, path), os.path.join(twins, path)
            if not os.path.isfile(twin):
                found.append(f"{path}: it has no twin {twin}")
                continue
            if compare:
                faults_of, what = compare(signed, twin)
            else:
                with open(signed, "rb") as file, open(twin, "rb") as other:
                    same = file.read() == other.read()
                faults_of = [] if same else ["it differs, not by a signature alone"]
                what = "the same as unsigned"
            found += [f"{path}: {fault}" for fault in faults_of]
            said.append(f"{path}: {what}")
    if not said and not found:
        found.append("no package of the release has a twin to compare it with")
    return found, said


@pytest.mark.check
def test_signing_changes_nothing_but_signatures(release, twins, plan, say):
    found, said = faults(release, twins, plan)
    assert found == []
    for line in said:
        say(line)


def changed(artifact):
    """The release's first package of the artifact changed, one byte, past
    any signature."""
    def change(copy, twins, plan):
        with open(os.path.join(copy, plan.paths(artifact)[0]), "r+b") as file:
            file.seek(0, os.SEEK_END)
            file.seek(file.tell() - 1)
            byte = file.read(1)
            file.seek(file.tell() - 1)
            file.write(bytes([byte[0] ^ 0xFF]))
    return change


def no_twin(artifact):
    def change(copy, twins, plan):
        os.remove(os.path.join(twins, plan.paths(artifact)[0]))
    return change


def no_packages(copy, twins, plan):
    for artifact in plan.artifacts(made="build"):
        for path in plan.paths(artifact):
            os.remove(os.path.join(twins, path))
    plan.only = [artifact for artifact in tables.ARTIFACTS if artifact not in
                 plan.artifacts(made="build")]


MUTATIONS = [
    ("a Debian package changed", changed("deb"), "it differs, not by a signature alone"),
    ("an archive changed", changed("linux-archive"), "it differs, not by a signature alone"),
    ("a package with no twin", no_twin("deb"), "it has no twin"),
    ("nothing to compare", no_packages, "no package of the release has a twin"),
]


@pytest.mark.check
@pytest.mark.holds("deb", "linux-archive")
@pytest.mark.parametrize("what, change, said", MUTATIONS, ids=[row[0] for row in MUTATIONS])
def test_a_fault_is_found(release, twins, plan, folder, what, change, said):
    copy, copied_twins = os.path.join(folder, "release"), os.path.join(folder, "twins")
    shutil.copytree(release, copy, symlinks=True)
    shutil.copytree(twins, copied_twins, symlinks=True)
    plan = plan.but()
    change(copy, copied_twins, plan)
    found, _ = faults(copy, copied_twins, plan)
    assert any(said in fault for fault in found), f"{what}: found {found}"
