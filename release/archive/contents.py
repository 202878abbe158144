# SPDX-License-Identifier: MIT
"""A .tar.gz's files, for release/package.py."""
import tarfile

from ..package import tar_contents


def read(path):
    return tar_contents(tarfile.open(path))
