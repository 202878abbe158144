# SPDX-License-Identifier: MIT
"""The APT repository, as apt reads it from any static web host: the
packages in the pool, a list of them for each architecture, plain and
compressed twice, and the suite's Release, which names each list with its
checksums, signed by every key (InRelease, and Release.gpg beside it). A
package for every architecture (the keyring's) is in each architecture's
list, as apt-ftparchive puts it there, and in a list of its own,
binary-all, as Debian's archive has them; the Release says so, and apt
reads it once. The same packages always give the same lists."""
import datetime
import email.utils
import os
import shutil

from .. import tables
from ..run import run

# apt-ftparchive and apt read and write the lists in C's terms.
C = dict(os.environ, LC_ALL="C", TZ="UTC0")
COMPRESSED = ((".gz", ["gzip", "-9n", "-k"]), (".xz", ["xz", "-9", "-T1", "-k"]))
SIGNATURES = ("InRelease", "Release.gpg")


def suite_name():
    return os.path.basename(tables.name("apt-suite"))


def component():
    """The component of the suite, as the pool's path names it:
    pool/<component>/<letter>/<source>."""
    return os.path.relpath(tables.name("apt-pool"), tables.name("apt")).split("/")[1]


def list_path(arch):
    """An architecture's list, in the suite."""
    return os.path.join(component(), f"binary-{arch}", "Packages")


def compress(path):
    """The list's compressed forms beside it."""
    for _, command in COMPRESSED:
        run(*command, path)


def sign(suite, signer):
    """The suite's Release signed by each of signer's keys: InRelease, and
    Release.gpg beside it, as apt reads them."""
    release = os.path.join(suite, "Release")
    signer.clearsign(release, os.path.join(suite, "InRelease"))
    signer.detached(release, armor=True, output=os.path.join(suite, "Release.gpg"))


def make(release):
    """The repository of the release's packages for Debian: its .deb files
    and its keyring package, where it has one; signed where the plan has a
    key."""
    plan = release.plan
    apt, suite, pool = (release.path(name) for name in ("apt", "apt-suite", "apt-pool"))
    os.makedirs(pool)
    packages = release.paths("deb") + release.paths("keyring-package")
    for package in packages:
        shutil.copyfile(package, os.path.join(pool, os.path.basename(package)))
    arches = sorted({run("dpkg-deb", "-f", package, "Architecture").strip()
                     for package in packages})
    for arch in arches:
        listed = os.path.join(suite, list_path(arch))
        os.makedirs(os.path.dirname(listed))
        with open(listed, "w", encoding="utf-8") as file:
            file.write(run("apt-ftparchive", "--arch", arch, "packages",
                           os.path.relpath(pool, apt), cwd=apt, env=C))
        compress(listed)
    date = email.utils.format_datetime(datetime.datetime.fromtimestamp(plan.epoch,
                                                                       datetime.timezone.utc))
    fields = {"Origin": tables.package("deb"), "Label": tables.package("deb"),
              "Suite": suite_name(), "Codename": suite_name(), "Components": component(),
              "Architectures": " ".join(arches), "Date": date,
              "Description": f"{tables.package('deb')}, for every architecture of Debian"}
    said = run("apt-ftparchive", *[f"-oAPT::FTPArchive::Release::{name}={value}"
                                   for name, value in fields.items()], "release", ".",
               cwd=suite, env=C)
    # apt-ftparchive writes no such line: without it, apt would read the
    # packages for every architecture from two lists.
    if "all" in arches:
        lines = said.splitlines(keepends=True)
        at = next(n for n, line in enumerate(lines) if line.startswith("Architectures: "))
        lines.insert(at + 1, "No-Support-for-Architecture-all: Packages\n")
        said = "".join(lines)
    with open(os.path.join(suite, "Release"), "w", encoding="utf-8") as file:
        file.write(said)
    if plan.key:
        sign(suite, release.signer)
