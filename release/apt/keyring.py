# SPDX-License-Identifier: MIT
"""The keyring package: the Debian package of the keys that sign the
release, for every architecture, holding the keyring that the README has
apt users fetch, at the path that their sources.list line names, with
every key that signs. Installed, dpkg owns that file, and each release's
package brings the keys current, a new key before the repository is signed
with it. The same keys give the same bytes, whoever makes it again: its
files, their modes and dates, and what dpkg-deb stamps, owe nothing to the
maker but the keys."""
import datetime
import email.utils
import hashlib
import os
import shutil
import string
import tempfile

from .. import tables
from ..run import run

# The keyring that the README's signed-by names: where the user fetches
# the key, and where the keyring package puts it.
KEYRING = f"/usr/share/keyrings/{tables.name('keyring')}"
HERE = os.path.dirname(os.path.abspath(__file__))


def template(name, **values):
    with open(os.path.join(HERE, name), encoding="utf-8") as file:
        return string.Template(file.read()).substitute(values)


def installed_size(folder):
    """The size that Debian gives the folder and all in it, in KiB: a
    folder counts as one, a file by its KiB rounded up."""
    size = 1
    for top, folders, files in os.walk(folder):
        size += len(folders)
        size += sum((os.path.getsize(os.path.join(top, name)) + 1023) // 1024 for name in files)
    return size


def md5sums(root):
    """dpkg's list of the files, each by its path, as C sorts them."""
    paths = sorted((os.path.relpath(os.path.join(top, name), root)
                    for top, _, files in os.walk(root) for name in files),
                   key=lambda path: path.encode())
    lines = []
    for path in paths:
        with open(os.path.join(root, path), "rb") as file:
            lines.append(f"{hashlib.md5(file.read()).hexdigest()}  {path}\n")
    return "".join(lines)


def settled(root, epoch):
    """Every entry's mode as `chmod -R u=rwX,go=rX` leaves it, and its
    date the release's: nothing of the maker's umask or clock."""
    for top, folders, files in os.walk(root):
        for name in folders + files:
            path = os.path.join(top, name)
            executable = os.path.isdir(path) or os.stat(path).st_mode & 0o111
            os.chmod(path, 0o755 if executable else 0o644)
    os.chmod(root, 0o755)
    for top, folders, files in os.walk(root):
        for name in folders + files:
            os.utime(os.path.join(top, name), (epoch, epoch), follow_symlinks=False)
    os.utime(root, (epoch, epoch))


def make(plan, signer, output, work):
    """The keyring package of the keys that signer names, at the plan's
    version and date, as output; made in a folder of its own in work."""
    package = tables.package("keyring-package")
    date = email.utils.format_datetime(datetime.datetime.fromtimestamp(plan.epoch,
                                                                       datetime.timezone.utc))
    made = tempfile.mkdtemp(dir=work)
    try:
        root = os.path.join(made, "root")
        keyring = os.path.join(root, KEYRING.lstrip("/"))
        docs = os.path.join(root, "usr", "share", "doc", package)
        for folder in (os.path.dirname(keyring), docs, os.path.join(root, "DEBIAN")):
            os.makedirs(folder)
        with open(keyring, "wb") as file:
            file.write(signer.export(armor=False))
        shutil.copyfile(os.path.join(tables.FOLDER, "copyright"), os.path.join(docs, "copyright"))
        # Debian's checker asks every package for its changelog.
        changelog = os.path.join(docs, "changelog")
        with open(changelog, "w", encoding="utf-8") as file:
            file.write(template("keyring-changelog.in", package=package, version=plan.version,
                                maintainer=plan.settings["maintainer"], date=date))
        run("gzip", "-9n", changelog)
        sums = md5sums(root)
        control = template("keyring-control.in", package=package, version=plan.version,
                           maintainer=plan.settings["maintainer"],
                           size=installed_size(os.path.join(root, "usr")),
                           homepage=plan.settings["homepage"])
        for name, text in (("control", control), ("md5sums", sums)):
            with open(os.path.join(root, "DEBIAN", name), "w", encoding="utf-8") as file:
                file.write(text)
        settled(root, plan.epoch)
        # dpkg-deb stamps this date on what it makes, not the time it runs.
        run("dpkg-deb", "--root-owner-group", "-Zgzip", "--build", root, output,
            env=dict(os.environ, SOURCE_DATE_EPOCH=str(plan.epoch)))
    finally:
        shutil.rmtree(made)
