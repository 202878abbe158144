# SPDX-License-Identifier: MIT
"""The zip and the installer against their twins, as they were before they
were signed (twin()): they differ by signatures alone; and for each case of
the table, one thing changed in a copy of one of them, twin() finds how it
differs and says it."""
import os
import shutil
import subprocess
import tempfile

import pytest

from .. import proof
from . import authenticode, twin, zip_again
from .authenticode import signed_anew
from .layout import PROGRAM, top

pytestmark = pytest.mark.check


@pytest.mark.parametrize("artifact", ["windows-archive", "installer"])
def test_twin(artifact, release, twins, plan, say):
    path = plan.path(artifact)
    faults, said = twin(os.path.join(release, path), os.path.join(twins, path))
    assert not faults, f"{path}: " + "; ".join(faults)
    say(f"{path}: {said}")


def zip_changed(change):
    """The zip made again from its files, as change(folder, stranger) leaves
    them."""
    def changing(path, twin_path, plan, stranger):
        work = tempfile.mkdtemp(dir=os.path.dirname(path))
        zip_again(path, plan, work, lambda folder: change(folder, stranger))
        shutil.rmtree(work)
    return changing


def readme_changed(folder, stranger):
    with open(os.path.join(folder, "README.txt"), "a", encoding="utf-8") as file:
        file.write("one line more\r\n")


def member_added(folder, stranger):
    with open(os.path.join(folder, "NOTES.txt"), "w", encoding="utf-8") as file:
        file.write("notes\r\n")


def program_not_runnable(folder, stranger):
    os.chmod(os.path.join(folder, PROGRAM), 0o644)


def unsigned(path):
    """The file as the build made it: its signature taken off, where it has
    one."""
    bare = authenticode.unsigned(path, path + ".bare")
    if bare:
        os.replace(bare, path)


def program_changed(folder, stranger):
    program = os.path.join(folder, PROGRAM)
    unsigned(program)
    proof.tamper(program)
    signed_anew(program, stranger)


def with_more(size):
    """A signature, and bytes after it that are no part of it."""
    def change(path, stranger):
        signed_anew(path, stranger)
        with open(path, "ab") as file:
            file.write(b"\0" * size)
    return change


def program_with_more(folder, stranger):
    with_more(8)(os.path.join(folder, PROGRAM), stranger)


def commented(path, twin_path, plan, stranger):
    subprocess.run(["zip", "-qz", path], input=b"a comment\n", check=True)


def not_a_zip(path, twin_path, plan, stranger):
    with open(path, "wb") as file:
        file.write(b"not a zip\n")


def installer_changed(path, twin_path, plan, stranger):
    unsigned(path)
    proof.tamper(path)
    signed_anew(path, stranger)


def installer_with_more(path, twin_path, plan, stranger):
    with_more(512)(path, stranger)


def no_twin(path, twin_path, plan, stranger):
    os.remove(twin_path)


# Each case: the package it changes, how, and what twin() says of it;
# {top} stands for the zip's one folder.
CASES = [
    ("a member changed", "windows-archive", zip_changed(readme_changed),
     "{top}/README.txt differs, not by a signature alone"),
    ("a member added", "windows-archive", zip_changed(member_added), "its members are"),
    ("the program not runnable", "windows-archive", zip_changed(program_not_runnable),
     "{top}/" + PROGRAM + ": its mode is '100644', and unsigned '100755'"),
    ("the program changed, and signed", "windows-archive", zip_changed(program_changed),
     "{top}/" + PROGRAM + " differs, not by a signature alone"),
    ("the program with more than its signature", "windows-archive",
     zip_changed(program_with_more), "{top}/" + PROGRAM + " differs, not by a signature alone"),
    ("a comment", "windows-archive", commented, "its comment differs"),
    ("not a zip", "windows-archive", not_a_zip, "cannot be read as a zip"),
    ("the installer changed, and signed", "installer", installer_changed,
     "it differs, not by a signature alone"),
    ("the installer with more than its signature", "installer", installer_with_more,
     "it differs, not by a signature alone"),
    ("no twin", "installer", no_twin, "it has no twin"),
]


@pytest.mark.parametrize("name, artifact, change, said", CASES, ids=[row[0] for row in CASES])
def test_twin_fault_found(name, artifact, change, said, release, twins, plan, strangers,
                          folder, say):
    path = plan.path(artifact)
    copy, twin_copy = (os.path.join(folder, part, path) for part in ("case", "twin"))
    for source, target in ((release, copy), (twins, twin_copy)):
        os.makedirs(os.path.dirname(target))
        shutil.copy2(os.path.join(source, path), target)
    assert not twin(copy, twin_copy)[0], f"{name}: the copy differs before it is changed"
    change(copy, twin_copy, plan, strangers[0])
    faults, _ = twin(copy, twin_copy)
    said = said.format(top=top(plan.version))
    hits = [fault for fault in faults if said in fault]
    assert hits, f"{name}: twin() does not say {said!r}, but: " + "; ".join(faults)
    say(f"{name}: found: {hits[0]}")
