# SPDX-License-Identifier: MIT
"""A pacman package's files and fields, for release/package.py: the fields
of its .PKGINFO, their values joined by spaces, "" where it names none. Its
own files at its top (.PKGINFO, .BUILDINFO, .MTREE) are its metadata, not
among the files it holds. Python's tarfile reads no zstd: Debian's zstd
unpacks it."""
import io
import subprocess
import tarfile

from ..package import tar_contents

# What makepkg puts at the top of a pacman package, beside the files.
METADATA = (".PKGINFO", ".BUILDINFO", ".MTREE", ".INSTALL", ".CHANGELOG")


def pkginfo(archive):
    """Each field of the package's .PKGINFO, its values in a list."""
    fields = {}
    for line in archive.extractfile(".PKGINFO").read().decode().splitlines():
        if line and not line.startswith("#"):
            name, _, value = line.partition(" = ")
            fields.setdefault(name, []).append(value)
    return fields


def read(path):
    tar = subprocess.run(["zstd", "-dcq", path], capture_output=True, check=True).stdout
    archive = tarfile.open(fileobj=io.BytesIO(tar))
    fields = pkginfo(archive)
    return tar_contents(archive, lambda name: " ".join(fields.get(name, [])), METADATA)
