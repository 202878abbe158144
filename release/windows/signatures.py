# SPDX-License-Identifier: MIT
"""The check of the .exe's and the installer's signatures: faults(), every
fault it finds. Where the release is signed, each is signed by the
published certificate, and the same file signed by another certificate is
not taken; the .exe has the Authenticode digest of its twin, the build's;
the installer holds the signed .exe that the zip holds. An unsigned
release holds the build's own .exe and installer."""
import os
import tempfile
import zipfile

from .. import tables
from ..run import run
from . import authenticode
from .layout import member

# The program, where the installer puts it in its folder.
INSTALLED = tables.installed("exe", "msi")


def program(zip_path, version, output):
    """output, the program from the zip; None where the zip holds it not."""
    try:
        with zipfile.ZipFile(zip_path) as archive:
            data = archive.read(member(version))
    except (OSError, KeyError, zipfile.BadZipFile):
        return None
    with open(output, "wb") as file:
        file.write(data)
    return output


def installed_program(msi, folder):
    """The program that the installer installs, as msiextract unpacks it
    into folder; None where it holds none."""
    said = run("msiextract", "-C", folder, msi)
    found = [line for line in said.splitlines() if line == INSTALLED
             or line.endswith(f"/{INSTALLED}")]
    return os.path.join(folder, found[0]) if len(found) == 1 else None


def same(path, other):
    with open(path, "rb") as file, open(other, "rb") as other_file:
        return file.read() == other_file.read()


def signed_here(what, path, published, stranger, folder):
    """The faults of a file that the published certificate must have
    signed: it is, and the same file signed by the stranger is not taken."""
    faults = []
    if not authenticode.verify(path, published)[0]:
        faults.append(f"osslsigncode: the {what} is not signed by the published certificate")
    bare = authenticode.unsigned(path, os.path.join(folder, "bare"))
    if bare:
        by_another = stranger.sign(bare, os.path.join(folder, "by-another"))
        if authenticode.verify(by_another, published)[0]:
            faults.append(f"osslsigncode takes the {what} signed by another certificate")
        os.remove(by_another)
        os.remove(bare)
    return faults


def faults(folder, twins, plan, stranger):
    """Every fault of the signatures of the release in folder, by its plan,
    its packages' twins in twins; stranger, a certificate that the release
    does not trust."""
    zip_name = plan.path("windows-archive")
    msis = plan.paths("installer")
    found = []
    with tempfile.TemporaryDirectory() as work:
        exe = program(os.path.join(folder, zip_name), plan.version,
                      os.path.join(work, "released.exe"))
        twin_exe = program(os.path.join(twins, zip_name), plan.version,
                           os.path.join(work, "twin.exe"))
        if not exe or not twin_exe:
            return [f"{zip_name} or its twin holds no program {member(plan.version)}"]
        if not plan.has("certificate"):
            if not same(exe, twin_exe):
                found.append("the unsigned release's .exe is not the build's")
            found += ["the unsigned release's installer is not the build's" for msi in msis
                      if not same(os.path.join(folder, msi), os.path.join(twins, msi))]
            return found
        published = os.path.join(folder, plan.path("certificate"))
        found += signed_here(".exe", exe, published, stranger, work)
        digest = authenticode.digest(exe, stranger)
        if not digest or digest != authenticode.digest(twin_exe, stranger):
            found.append("the signed .exe has another Authenticode digest than the unsigned one")
        for msi in msis:
            path = os.path.join(folder, msi)
            found += signed_here("installer", path, published, stranger, work)
            unpacked = tempfile.mkdtemp(dir=work)
            installed = installed_program(path, unpacked)
            if not installed or not same(installed, exe):
                found.append("the installer does not hold the signed .exe that the zip holds")
    return found
