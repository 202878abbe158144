# SPDX-License-Identifier: MIT
"""The RPM channel: the packages that the builds make (build.cmake),
signed; their repository, as dnf and zypper read it; and the file by which
users add it.

  plan     the passphrase's file is one that rpmsign can read
  sign     each RPM package signed in place, by the first key alone: a
           package holds one signature
  publish  the repository: the packages, and their metadata, which
           createrepo_c makes, every date in it the release's, with
           repomd.xml, which names each part of it with its checksum,
           signed by every key; and salutation.repo, the repository as
           users add it at the home page, which has dnf check its
           packages and its metadata against the key published beside it

For the key change's rehearsal, copy() makes this machine's package again
at another version; twin() says how a signed package differs from the one
the build made, beyond its signature."""
import io
import os
import re
import shutil
import struct
import subprocess
import tarfile
import tempfile
import xml.etree.ElementTree as ElementTree

from .. import openpgp, tables
from ..run import fail, run
from . import contents

# An RPM package starts with its lead, of this many bytes, then the header
# of its signatures, each header with this magic.
LEAD = 96
LEAD_MAGIC = b"\xed\xab\xee\xdb"
HEADER_MAGIC = b"\x8e\xad\xe8\x01"
# The namespaces of repomd.xml, and of the package list.
REPO = "{http://linux.duke.edu/metadata/repo}"
COMMON = "{http://linux.duke.edu/metadata/common}"


def plan(release):
    # rpmsign takes the file's name in a macro, which it splits at white
    # space.
    signer = release.signer
    if signer and signer.passphrase and release.plan.has("rpm") and \
            re.search(r"\s", signer.passphrase):
        openpgp.refuse("SALUTATION_SIGNING_PASS names a file with a space in its path, which"
                       " rpmsign cannot read")


def signed(signer, paths):
    """Each RPM package in paths signed in place by the signer's first key
    alone. Debian's rpm asks for gpg2, which Debian does not have."""
    if not paths:
        return
    first = signer.alone()
    run("rpmsign", "--define", f"__gpg {shutil.which('gpg')}",
        "--define", f"_gpg_name {first.first}",
        "--define", f"_gpg_sign_cmd_extra_args {' '.join(first.unprompted())}",
        "--addsign", *paths, env=first.environment)


def sign(release):
    if release.signer:
        signed(release.signer, release.paths("rpm"))


def repository(folder, packages, epoch):
    """folder, new: the packages, and their metadata, every time in it
    epoch (seconds), the files' own among them: the same packages always
    give the same metadata."""
    if os.path.lexists(folder):
        fail(f"{folder} is there already: the RPM repository is made afresh, where nothing is")
    os.mkdir(folder)
    for package in packages:
        copied = shutil.copy(package, folder)
        os.utime(copied, (epoch, epoch))
    run("createrepo_c", "--quiet", "--revision", str(epoch), "--set-timestamp-to-revision",
        "--no-database", folder, env=dict(os.environ, LC_ALL="C", TZ="UTC0"))


def source(plan):
    """salutation.repo: the repository at the home page, named for its
    package, for dnf and zypper, with its packages and its metadata
    checked against the key published beside it."""
    home = plan.settings["homepage"].rstrip("/")
    name = tables.package("rpm")
    return "\n".join([f"[{name}]", f"name={name}", f"baseurl={home}/{plan.path('dnf')}/",
                      f"gpgkey={home}/{plan.path('key')}", "gpgcheck=1", "repo_gpgcheck=1", ""])


def publish(release):
    if release.plan.has("dnf"):
        repository(release.path("dnf"), release.paths("rpm"), release.plan.epoch)
        if release.signer:
            release.signer.detached(release.path("dnf-metadata"))
    if release.plan.has("dnf-source"):
        with open(release.path("dnf-source"), "w", encoding="utf-8") as file:
            file.write(source(release.plan))


def header(package, tags):
    """Tags of the package's header, as rpm writes them in the format tags,
    its signature unread."""
    return contents.query(package, "--nosignature", "--qf", tags)


def part(folder, plan, kind):
    """The path of a part of the metadata of the repository in a release's
    folder, by its type (primary, filelists, other), as repomd.xml names
    it."""
    index = ElementTree.parse(os.path.join(folder, plan.path("dnf-metadata")))
    return os.path.join(folder, plan.path("dnf"), index.find(
        f"{REPO}data[@type='{kind}']/{REPO}location").get("href"))


def tag(package, name):
    """A tag of the package's header, with a % doubled, where a spec holds
    it, as rpmbuild would read it as a macro."""
    return header(package, f"%{{{name}}}").replace("%", "%%")


def spec(package, version, files):
    """The spec that makes the package again, at version, of the files in
    the folder files, each marked as the package marks it; of the folders,
    those that it owns."""
    marks = {}
    listed = header(package, "[%{FILEFLAGS:fflags}\t%{FILEMODES:perms}\t%{FILENAMES}\n]")
    for line in listed.splitlines():
        flags, mode, path = line.split("\t")
        marks[path] = "%license " if "l" in flags else "%doc " if "d" in flags \
            else "%dir " if mode.startswith("d") else ""
    held = sorted("/" + os.path.relpath(os.path.join(top, name), files)
                  for top, _, names in os.walk(files) for name in names)
    held += [path for path, mark in marks.items() if mark == "%dir "
             and os.path.isdir(os.path.join(files, path.lstrip("/")))]
    return "\n".join([
        f"Name: {tag(package, 'NAME')}", f"Version: {version}", "Release: 1",
        f"Summary: {tag(package, 'SUMMARY')}", f"License: {tag(package, 'LICENSE')}",
        f"URL: {tag(package, 'URL')}", "AutoReq: no",
        "%description", tag(package, "DESCRIPTION"),
        "%install", "cp -a %{stage}/. %{buildroot}/",
        "%files", "%defattr(-,root,root,-)", *(marks.get(path, "") + path for path in held),
        ""])


def remade(package, version, output, work, change=None):
    """output: the RPM package made again from its files, at version,
    release 1, unsigned: its name, summary, description, licence, home
    page and architecture its own, its files, after change(files) changes
    them, where given, owned by root, with the modes and times that they
    have, and those that it marks as documents and as licences, and the
    folders that it owns, marked so. A copy that dnf reads once: it need
    not be the same bytes each time it is made."""
    with tempfile.TemporaryDirectory(dir=work) as copy:
        files = os.path.join(copy, "files")
        contents.extract(package, files)
        if change:
            change(files)
        with open(os.path.join(copy, "copy.spec"), "w", encoding="utf-8") as file:
            file.write(spec(package, version, files))
        # Of the files as they are, with nothing that rpmbuild would do to
        # a program it built itself, and no macro of the builder's
        # (~/.rpmmacros).
        run("rpmbuild", "-bb", "--target", f"{tag(package, 'ARCH')}-linux",
            "--define", f"_topdir {copy}/rpmbuild", "--define", f"_rpmdir {copy}",
            "--define", "_build_name_fmt copy.rpm", "--define", f"stage {files}",
            "--define", "__spec_install_post %{nil}", "--define", "debug_package %{nil}",
            "--define", "_build_id_links none", os.path.join(copy, "copy.spec"), quiet=True,
            env=dict(os.environ, HOME=copy))
        shutil.move(os.path.join(copy, "copy.rpm"), output)


def copy(folder, plan, into):
    """In into's folder, this machine's package of the release in folder,
    made again at into's version, unsigned: into's sign() signs it."""
    arch = tables.native()
    remade(os.path.join(folder, plan.path("rpm", arch)), into.plan.version,
           into.path("rpm", arch), into.work)


class Unreadable(Exception):
    """A package whose payload cannot be read."""


def members(path):
    """Each member of an RPM package's payload, with what its header says
    of it, as rpm2archive writes them into a tar, and its bytes."""
    with open(path, "rb") as file:
        done = subprocess.run(["rpm2archive", "--nocompression", "-"], stdin=file,
                              capture_output=True)
    if done.returncode != 0:
        lines = done.stderr.decode(errors="replace").strip().splitlines()
        raise Unreadable(lines[-1] if lines else f"rpm2archive ended with {done.returncode}")
    said = ("name", "type", "uid", "gid", "uname", "gname", "mtime", "linkname", "devmajor",
            "devminor")
    with tarfile.open(fileobj=io.BytesIO(done.stdout)) as archive:
        return [(info.name, {field: getattr(info, field) for field in said}
                 | {"mode": f"{info.mode:o}"},
                 archive.extractfile(info).read() if info.isfile() else b"")
                for info in archive.getmembers()]


def after_signatures(path):
    """An RPM package's bytes after its lead and its header of signatures:
    that header's 16 bytes, 16 for each entry and its data, up to the next
    multiple of 8; None where it is no RPM package."""
    with open(path, "rb") as file:
        data = file.read()
    start = LEAD + 16
    if len(data) < start or data[:4] != LEAD_MAGIC or data[LEAD:LEAD + 4] != HEADER_MAGIC:
        return None
    entries, size = struct.unpack(">II", data[LEAD + 8:start])
    end = start + 16 * entries + size
    return data[end + -end % 8:]


def twin(path, twin):
    """How the signed package differs from its twin, beyond its signature:
    the same members, in the same order, with the same names, modes,
    owners, times and bytes; and, as rpmsign puts signatures in a header
    of their own, every byte after that header the same."""
    if not os.path.isfile(twin):
        return [f"it has no twin {twin}"], ""
    faults = []
    try:
        signed_members, twin_members = members(path), members(twin)
    except Unreadable as error:
        faults.append(f"its payload, or unsigned's, cannot be read: {error}")
    else:
        listed = [member[0] for member in signed_members]
        twin_listed = [member[0] for member in twin_members]
        if listed != twin_listed:
            faults.append(f"its members are {listed}, and unsigned {twin_listed}")
        else:
            for (name, said, data), (_, twin_said, twin_data) in zip(signed_members,
                                                                     twin_members):
                faults += [f"{name}: its {field} is {value!r}, and unsigned {twin_said[field]!r}"
                           for field, value in said.items() if value != twin_said[field]]
                if data != twin_data:
                    faults.append(f"{name} differs from unsigned")
    after = after_signatures(path)
    if after is None:
        faults.append("it is no RPM package")
    elif after != after_signatures(twin):
        faults.append("its header or payload differs from unsigned")
    return faults, "the same members as unsigned, and every byte after its signature"
