# SPDX-License-Identifier: MIT
"""An RPM package's files and fields, for release/package.py: its header's
tags, their values joined by spaces; and docs and licences, the files it
marks as documents (licences among them) and as licences, sorted."""
import io
import stat
import subprocess
import tarfile

from ..package import Contents


def query(path, *arguments):
    return subprocess.run(["rpm", "-qp", *arguments, path], capture_output=True, text=True,
                          check=True).stdout


def field(path, name):
    if name in ("docs", "licences"):
        return " ".join(sorted(query(path, "-d" if name == "docs" else "-L").split()))
    return query(path, "--qf", f"[%{{{name}}} ]").strip()


def extract(path, folder):
    with open(path, "rb") as file:
        tar = subprocess.run(["rpm2archive", "-"], stdin=file, capture_output=True,
                             check=True).stdout
    tarfile.open(fileobj=io.BytesIO(tar)).extractall(folder)


def read(path):
    listing = query(path, "--qf",
                    "[%{FILEMODES:octal}\t%{FILEUSERNAME}/%{FILEGROUPNAME}\t%{FILENAMES}\n]")
    entries = []
    for line in listing.splitlines():
        mode, owner, name = line.split("\t", 2)
        entries.append((name, stat.filemode(int(mode, 8)), owner))
    return Contents(entries, "root/root", lambda name: field(path, name),
                    lambda folder: extract(path, folder))
