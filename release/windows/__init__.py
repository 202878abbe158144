# SPDX-License-Identifier: MIT
"""The Windows channel: the zip and the installer that the Windows build
makes (build.cmake), the .exe in them signed with the Authenticode
certificate where one is given (authenticode.py), and the manifests for
winget and Scoop (manifests.py).

The .exe is signed after the builds, and the zip and the installer that
hold it are made again from it (make_windows.cmake's staged mode, with the
installer's settings that the build wrote), and the installer signed too:
so the Windows build never sees a secret. The certificate is published
with the authorities that vouch for it, for users to check both with."""
import os
import shutil
import time
import zipfile

from .. import tables
from ..run import run, say
from ..throwaway import secret
from . import authenticode, manifests
from .authenticode import Certificate
from . import layout
from .layout import PROGRAM, is_program, top

HERE = os.path.dirname(os.path.abspath(__file__))
# What the names of winget's manifests take of the builds' settings.
values = layout.values
# The days that a throwaway certificate lasts: longer than a release asks
# of one (authenticode.CERTIFICATE_DAYS).
THROWAWAY_DAYS = 45
# Where the Windows build writes the installer's settings, for it to be
# made again (build.cmake, which packaging/CMakeLists.txt includes).
MSI_SETTINGS = os.path.join("packaging", "msi", "settings")


def preflight(environment=os.environ):
    """The certificate that the environment names, checked before anything
    is built, and said; or None, said too."""
    certificate = Certificate.from_environment(environment)
    if certificate:
        certificate.check()
        say(f"the .exe signed with the certificate in {certificate.pkcs12}")
    else:
        say("the .exe unsigned, as SALUTATION_AUTHENTICODE_CERT names no certificate")
    return certificate


def plan(release):
    release.plan.certificate = bool(preflight())


def throwaway(folder, name):
    """A certificate authority, folder/ca.pem, and a code signing
    certificate from it with its key, folder/authenticode.p12, with a
    password, folder/authenticode-pass, each made anew."""
    password = secret(os.path.join(folder, "authenticode-pass"))
    pkcs12 = authenticode.code_signing(folder, name, time.time() + THROWAWAY_DAYS * 86400,
                                       password)
    return {"SALUTATION_AUTHENTICODE_CERT": pkcs12, "SALUTATION_AUTHENTICODE_PASS": password}


def make_again(kind, plan, work, output, *settings):
    """output, the zip or the installer of the release's plan made again
    from what is staged in work/<kind>/<top>."""
    run("cmake", f"-Dwork={work}", f"-Dkind={kind}", "-Dstaged=ON", f"-Dtop={top(plan.version)}",
        f"-Depoch={plan.epoch}", *settings, f"-Doutput={output}", "-P",
        os.path.join(HERE, "make_windows.cmake"))


def zip_again(path, plan, work, change):
    """The zip at path made again from its files, as change(folder) leaves
    them, staged in work/zip/<top>, its folder, which it returns."""
    staged = os.path.join(work, "zip")
    run("unzip", "-q", path, "-d", staged)
    folder = os.path.join(staged, top(plan.version))
    change(folder)
    make_again("zip", plan, work, path)
    return folder


def sign(release):
    plan = release.plan
    if not plan.has("certificate"):
        return
    certificate = Certificate.from_environment()
    work = os.path.join(release.work, "windows")
    os.mkdir(work)

    def signed(folder):
        program = os.path.join(folder, PROGRAM)
        os.replace(certificate.sign(program, os.path.join(work, "signed.exe")), program)
    zipped = zip_again(release.path("windows-archive"), plan, work, signed)
    if plan.has("installer"):
        # The installer's files from the zip's, but for the readme, which it
        # has its own of.
        staged = os.path.join(work, "msi", top(plan.version))
        os.makedirs(staged)
        for file, path, _ in tables.holds("msi"):
            if file != "readme":
                shutil.copy2(os.path.join(zipped, path), os.path.join(staged, path))
        with open(os.path.join(release.built("windows"), MSI_SETTINGS),
                  encoding="utf-8") as lines:
            settings = lines.read().splitlines()
        made = os.path.join(work, "unsigned.msi")
        make_again("msi", plan, work, made, *settings)
        # Its twin is this one, which holds the signed .exe.
        shutil.copy2(made, os.path.join(release.twins, plan.path("installer")))
        # Moved, not renamed: the work folder may be on another file system.
        shutil.move(certificate.sign(made, os.path.join(work, "signed.msi")),
                    release.path("installer"))
    with open(release.path("certificate"), "w", encoding="utf-8") as file:
        file.write("".join(certificate.chain()))


def publish(release):
    if release.plan.has("winget-version"):
        manifests.write(release.folder, release.plan)


ZIP_ENDING = tables.ARTIFACTS["windows-archive"]["name"].rsplit("}", 1)[-1]
# What a zip says of each member, beside its bytes; its size and checksum
# follow from those.
ZIP_FIELDS = ("filename", "date_time", "compress_type", "comment", "extra", "create_system",
              "create_version", "extract_version", "flag_bits", "volume", "internal_attr")


def zip_members(path):
    """The zip's comment, and each member: what the zip says of it, and its
    bytes."""
    with zipfile.ZipFile(path) as archive:
        return archive.comment, [
            (info.filename, {field: getattr(info, field) for field in ZIP_FIELDS} | {
                # The Unix mode, and the attributes of DOS below it.
                "mode": f"{info.external_attr >> 16:o}",
                "attributes": info.external_attr & 0xFFFF},
             archive.read(info))
            for info in archive.infolist()]


def zip_twin(path, twin):
    """How the zip differs from its twin beyond the program's signature,
    and the members that are signed."""
    try:
        comment, members = zip_members(path)
        twin_comment, twin_members = zip_members(twin)
    except (OSError, zipfile.BadZipFile) as error:
        return [f"cannot be read as a zip: {error}"], []
    faults, signed = [], []
    if comment != twin_comment:
        faults.append("its comment differs")
    listed, twin_listed = [each[0] for each in members], [each[0] for each in twin_members]
    if listed != twin_listed:
        return faults + [f"its members are {listed}, and unsigned {twin_listed}"], signed
    for (name, said, data), (_, twin_said, twin_data) in zip(members, twin_members):
        faults += [f"{name}: its {field} is {value!r}, and unsigned {twin_said[field]!r}"
                   for field, value in said.items() if value != twin_said[field]]
        if data == twin_data:
            continue
        # The program alone carries a signature.
        if is_program(name) and authenticode.signature_added(data, twin_data):
            signed.append(name)
        else:
            faults.append(f"{name} differs, not by a signature alone")
    return faults, signed


def twin(path, twin):
    """How the zip or the installer differs from its twin beyond
    signatures: the zip's members, the same but for the program, which may
    be its twin with its own signature attached; the installer, its twin,
    or its twin with its own signature attached, byte for byte."""
    if not os.path.isfile(twin):
        return [f"it has no twin {twin}"], ""
    if path.endswith(ZIP_ENDING):
        faults, signed = zip_twin(path, twin)
        return faults, "the same members as unsigned" + "".join(
            f", {name} with a signature added" for name in signed)
    with open(path, "rb") as file, open(twin, "rb") as twin_file:
        data, twin_data = file.read(), twin_file.read()
    if data == twin_data:
        return [], "the same as unsigned"
    if authenticode.signature_added(data, twin_data):
        return [], "the same as unsigned, with a signature added"
    return ["it differs, not by a signature alone"], ""
