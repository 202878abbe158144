# SPDX-License-Identifier: MIT
"""The source tarball holds the files of the commit the release was made
from, and nothing else, under one folder, in tar's sorted order, owned by
root and dated the release's date: the same bytes whoever makes it."""
import gzip
import io
import os
import shutil
import subprocess
import tarfile

import pytest

from .. import output, tables


def tar_order(name):
    """Where tar --sort=name puts a path: by name within each folder, a
    folder's contents right after it."""
    return name.split("/")


def faults(tarball, top, epoch, committed):
    found, names, files = [], [], set()
    with tarfile.open(tarball) as archive:
        for entry in archive:
            names.append(entry.name)
            if (entry.uid, entry.gid) != (0, 0):
                found.append(f"{entry.name} is owned by {entry.uid}/{entry.gid}, not 0/0")
            if entry.mtime != epoch:
                found.append(f"{entry.name} is dated {entry.mtime}, not the release's {epoch}")
            if not (entry.name.startswith(top + "/") or entry.isdir() and entry.name == top):
                found.append(f"{entry.name} is not in {top}/")
            elif entry.isfile():
                files.add(entry.name.removeprefix(top + "/"))
            elif not entry.isdir():
                found.append(f"{entry.name} is neither a file nor a folder")
    if names != sorted(names, key=tar_order):
        wrong = next(name for name, right in zip(names, sorted(names, key=tar_order))
                     if name != right)
        found.append(f"its entries are not in tar's sorted order, from {wrong} on: {names}")
    return found + output.differences(os.path.basename(tarball), files, committed)


def committed(commit):
    listed = subprocess.run(["git", "-C", tables.TOP, "ls-tree", "-r", "-z", "--name-only",
                             commit], capture_output=True, check=True, text=True).stdout
    return set(listed.split("\0")) - {""}


def source_faults(release, plan):
    return faults(os.path.join(release, plan.path("source")), tables.folder("source", plan.version),
                  plan.epoch, committed(plan.settings["commit"]))


@pytest.mark.check
@pytest.mark.holds("source")
def test_the_source_is_the_commit(release, plan, say):
    assert source_faults(release, plan) == []
    say(f"{plan.path('source')} holds the files of {plan.settings['commit']}, and nothing else")


def repacked(change):
    """The tarball packed again, each entry as change(info) makes it, or
    left out where it makes None; a new entry where it returns a pair."""
    def mutate(path):
        with tarfile.open(path) as archive:
            entries = [(info, archive.extractfile(info).read() if info.isfile() else None)
                       for info in archive]
        packed = io.BytesIO()
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as archive:
            for info, data in change(entries):
                archive.addfile(info, io.BytesIO(data) if data is not None else None)
        with gzip.open(path, "wb") as file:
            file.write(packed.getvalue())
    return mutate


def each(change_one):
    """The first file's entry changed."""
    def change(entries):
        first = next(at for at, (info, _) in enumerate(entries) if info.isfile())
        entries[first] = change_one(*entries[first])
        return [entry for entry in entries if entry]
    return change


def owned(info, data):
    info.uid = 1000
    return info, data


def dated(info, data):
    info.mtime += 1
    return info, data


def outside(info, data):
    info.name = info.name.split("/", 1)[1]
    return info, data


def linked(info, data):
    info.type, info.linkname, info.size = tarfile.SYMTYPE, "elsewhere", 0
    return info, None


def added(entries):
    info, data = next((info, data) for info, data in entries if info.isfile())
    copy = tarfile.TarInfo(info.name.rsplit("/", 1)[0] + "/not-committed")
    copy.mtime, copy.mode, copy.size = info.mtime, info.mode, len(data)
    return entries + [(copy, data)]


MUTATIONS = [
    ("an entry owned by a user", each(owned), "is owned by 1000/0, not 0/0"),
    ("an entry of another date", each(dated), "not the release's"),
    ("an entry outside the folder", each(outside), "is not in"),
    ("a link", each(linked), "is neither a file nor a folder"),
    ("a file left out", each(lambda info, data: None), "lacks"),
    ("a file not committed", added, "which it should not"),
    ("the entries out of order", lambda entries: entries[:1] + entries[1:][::-1],
     "not in tar's sorted order"),
]


@pytest.mark.check
@pytest.mark.holds("source")
@pytest.mark.parametrize("what, change, said", MUTATIONS, ids=[row[0] for row in MUTATIONS])
def test_a_fault_is_found(release, plan, folder, what, change, said):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    repacked(change)(os.path.join(copy, plan.path("source")))
    found = source_faults(copy, plan)
    assert any(said in fault for fault in found), f"{what}: found {found}"
