# SPDX-License-Identifier: MIT
"""A Debian package's files and fields, for release/package.py."""
import io
import subprocess
import tarfile

from ..package import tar_contents


def read(path):
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", path], capture_output=True,
                         check=True).stdout
    return tar_contents(tarfile.open(fileobj=io.BytesIO(tar)), lambda name: subprocess.run(
        ["dpkg-deb", "-f", path, name], capture_output=True, text=True, check=True).stdout.strip())
