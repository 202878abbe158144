# SPDX-License-Identifier: MIT
"""Where a release goes. It is made in a new folder beside the output and
renamed into place once every check has passed, so that a release that
fails, or is refused, leaves the output as it was; and it never deletes
what it did not make. The release knows its own by the list of its files,
which it writes last into each release: the SHA-256 of every other file of
it, in every folder, as sha256sum writes them."""
import hashlib
import os
import re
import shutil
import tempfile

from . import tables
from .run import fail, say, umask

INVENTORY = tables.name("inventory")


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def files(folder):
    """Every file of the folder, by its path in it, sorted as C sorts."""
    found = [os.path.relpath(os.path.join(top, name), folder)
             for top, _, names in os.walk(folder) for name in names]
    return sorted(found, key=lambda path: path.encode())


def inventory(folder):
    """The list of the folder's files as they are now, but the list."""
    return "".join(f"{sha256(os.path.join(folder, path))}  {path}\n"
                   for path in files(folder) if path != INVENTORY)


def ours(folder):
    """The folder is a release of this script's, untouched since: it holds
    exactly the files its list names, unchanged, and nothing else, not even
    an empty folder or a link. Only such a folder is ever replaced."""
    marker = os.path.join(folder, INVENTORY)
    if os.path.islink(marker) or not os.path.isfile(marker):
        return False
    for top, folders, names in os.walk(folder):
        for name in folders + names:
            path = os.path.join(top, name)
            if os.path.islink(path) or not (os.path.isfile(path) or os.path.isdir(path)):
                return False
            if os.path.isdir(path) and not os.listdir(path):
                return False
    with open(marker, encoding="utf-8", errors="replace") as file:
        return file.read() == inventory(folder)


def refuse_foreign(output):
    """Fails, before anything is made, unless the output is new, empty, or
    an earlier release of this script's, untouched since: anything else
    holds files that are not ours to replace."""
    if os.path.islink(output) or (os.path.exists(output) and not os.path.isdir(output)):
        fail(f"{output} is not a folder: name a new or empty folder; nothing was touched")
    if os.path.isdir(output) and os.listdir(output) and not ours(output):
        fail(f"{output} holds files that are not a release this script made, or a release"
             " changed since it was made: name a new or empty folder; nothing in it was touched")


def beside(output):
    """The pattern of the folders that releases make beside the output: a
    new release being made (new), an earlier one moved aside (old)."""
    return os.path.join(os.path.dirname(output), f".{os.path.basename(output)}.{{}}.*")


def new(output):
    """The new release's folder beside the output, on its file system, as
    mkdir would make it: mkdtemp makes it for its owner alone."""
    parent = os.path.dirname(output)
    os.makedirs(parent, exist_ok=True)
    folder = tempfile.mkdtemp(prefix=f".{os.path.basename(output)}.new.", dir=parent)
    os.chmod(folder, 0o777 & ~umask())
    return folder


def write_inventory(folder):
    with open(os.path.join(folder, INVENTORY), "w", encoding="utf-8") as file:
        file.write(inventory(folder))


def place(release, output):
    """The release renamed into place. rename(2) replaces only an empty
    folder, and Debian 12's mv cannot exchange two, so an earlier release
    is first moved aside, beside it, then the new one renamed in, then the
    earlier one deleted. A crash between the steps leaves each release
    whole: the earlier one in .<name>.old.*, the new one in .<name>.new.*."""
    aside = None
    if os.path.isdir(output):
        try:
            os.rmdir(output)
        except OSError:
            if not ours(output):
                fail(f"{output} changed while the release was made: it is left as it is, and the"
                     " new release is not kept")
            aside = tempfile.mkdtemp(prefix=f".{os.path.basename(output)}.old.",
                                     dir=os.path.dirname(output))
            os.rename(output, aside)
    try:
        os.rename(release, output)
    except OSError as error:
        if aside:
            os.rename(aside, output)
        fail(f"the release could not be put in {output}: {error.strerror}")
    if aside:
        shutil.rmtree(aside)
    say(f"made in {output}")


def differences(what, found, wanted):
    """How found, a set of names, differs from wanted, as faults."""
    faults = []
    if found - wanted:
        faults.append(f"{what} holds {sorted(found - wanted)}, which it should not")
    if wanted - found:
        faults.append(f"{what} lacks {sorted(wanted - found)}")
    return faults


def list_faults(folder, name, files):
    """The list name in the folder names exactly the files, each with its
    right sum, in the form that `sha256sum --strict -c` reads."""
    faults, named = [], {}
    with open(os.path.join(folder, name), encoding="utf-8") as file:
        for number, line in enumerate(file, 1):
            form = re.fullmatch(r"([0-9a-f]{64}) [ *](.+)\n", line)
            if not form or form[2].startswith("\\"):
                faults.append(f"{name}:{number} is no line of sha256sum's: {line!r}")
                continue
            named[form[2]] = form[1]
    faults += differences(name, set(named), set(files))
    for path in sorted(set(named) & set(files)):
        if named[path] != sha256(os.path.join(folder, path)):
            faults.append(f"{name} gives {path} the sum {named[path]}, and it is"
                          f" {sha256(os.path.join(folder, path))}")
    return faults
