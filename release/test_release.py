# SPDX-License-Identifier: MIT
"""The release as a whole: it holds exactly what its plan names at its top,
and its own list of its files names every file in every folder, each with
its right sum. Each fault of the mutation table is one way a release can be
wrong, and each must be found."""
import os
import shutil

import pytest

from . import output


def faults(release, plan):
    found = output.differences("the release", set(os.listdir(release)), plan.top())
    return found or output.list_faults(release, output.INVENTORY, [
        path for path in output.files(release) if path != output.INVENTORY])


@pytest.mark.check
def test_the_release_is_its_plan(release, plan, say):
    assert faults(release, plan) == []
    say(f"the release holds what its plan names, {len(plan.top())} names at its top, and its"
        f" list names each of its {len(output.files(release))} files with its sum")


def add(path, data=b"the user's own\n"):
    def change(copy, plan):
        with open(os.path.join(copy, path), "wb") as file:
            file.write(data)
    return change


def remove(artifact):
    def change(copy, plan):
        target = os.path.join(copy, plan.paths(artifact)[0])
        shutil.rmtree(target) if os.path.isdir(target) else os.remove(target)
    return change


def edit_inventory(old, new):
    def change(copy, plan):
        path = os.path.join(copy, output.INVENTORY)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        assert old(text) in text, "the change changes nothing"
        with open(path, "w", encoding="utf-8") as file:
            file.write(text.replace(old(text), new(old(text)), 1))
    return change


def first_line(text):
    return text.split("\n", 1)[0] + "\n"


def changed_file(copy, plan):
    """The first file the list names, changed, its list left as it was."""
    with open(os.path.join(copy, output.INVENTORY), encoding="utf-8") as file:
        path = file.readline().split("  ", 1)[1].rstrip("\n")
    with open(os.path.join(copy, path), "ab") as file:
        file.write(b"\0")


# Each fault: what is changed, how, and what the check must say.
MUTATIONS = [
    ("a file added at the top", add("notes.txt"), "the release holds ['notes.txt']"),
    ("the checksums taken away", remove("checksums"), "the release lacks ['SHA256SUMS']"),
    ("a file added in a folder", lambda copy, plan: add(os.path.join(next(
        name for name in sorted(os.listdir(copy)) if os.path.isdir(os.path.join(copy, name))),
        "notes.txt"))(copy, plan), ".salutation-release lacks ['"),
    ("a file changed", changed_file, "the sum"),
    ("a line of the list malformed", edit_inventory(first_line, lambda line: "x" + line),
     "is no line of sha256sum's"),
    ("a line of the list dropped", edit_inventory(first_line, lambda line: ""),
     ".salutation-release lacks"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, said", MUTATIONS, ids=[row[0] for row in MUTATIONS])
def test_a_fault_is_found(release, plan, folder, what, change, said):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    change(copy, plan)
    found = faults(copy, plan)
    assert any(said in fault for fault in found), f"{what}: found {found}"
