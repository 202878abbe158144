#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""package.py [--root ROOT] [--field NAME=REGEX]... [--doc PATH]...
           [--license PATH]...
           [--unpacked FOLDER [--program PATH --out HEX]]
           PACKAGE PATH=MODE... [-- EMULATOR...]

A package, a .deb, .rpm, pacman's .pkg.tar.zst, .tar.gz or .zip, or an
installed folder, holds exactly the listed files under ROOT, each with its
octal mode, every folder 0755, and every entry owned by root; a zip, which
keeps no owner, must keep none of its builder's either, and a folder is
owned by whoever installed it. A Debian, RPM or pacman package also has
each named field of its metadata like its regular expression (a pacman
package's, as its .PKGINFO says them), and an RPM package exactly the
documents and, among them, the licences named. A pacman package's own
files at its top (.PKGINFO, .BUILDINFO, .MTREE) are its metadata, not
among the files it holds.
Unpacked into FOLDER, the package's program, ROOT/PATH, run there (under
EMULATOR, where given) with no input, writes exactly the bytes HEX on
standard output, nothing on standard error, and succeeds. Ends with 0
where all of that holds, and with 1 where it does not, saying how.
"""
import argparse
import io
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import zipfile

FOLDER_MODE = stat.filemode(stat.S_IFDIR | 0o755)
PACMAN = ".pkg.tar.zst"
# What makepkg puts at the top of a pacman package, beside the files.
PACMAN_METADATA = (".PKGINFO", ".BUILDINFO", ".MTREE", ".INSTALL", ".CHANGELOG")
TIME_LIMIT = 100
# The zip extra fields that keep a Unix owner: PKWARE's, and Info-ZIP's
# three; the oldest of these holds one only when longer than its times.
OWNER_FIELDS = {0x000D: 0, 0x5855: 8, 0x7855: 0, 0x7875: 0}


def run(*command, **settings):
    return subprocess.run(command, stdout=subprocess.PIPE, check=True, **settings).stdout


def tar_mode(member):
    """The member's type and mode as stat keeps them; a hard link, which
    stat has no type for, as tar lists it."""
    if member.islnk():
        return "h" + stat.filemode(member.mode)[1:]
    kinds = {tarfile.DIRTYPE: stat.S_IFDIR, tarfile.SYMTYPE: stat.S_IFLNK,
             tarfile.CHRTYPE: stat.S_IFCHR, tarfile.BLKTYPE: stat.S_IFBLK,
             tarfile.FIFOTYPE: stat.S_IFIFO}
    return stat.filemode(kinds.get(member.type, stat.S_IFREG) | member.mode)


def tar_entries(archive):
    """Each entry as (path, mode as ls writes it, owner)."""
    return [(member.name, tar_mode(member), f"{member.uid}/{member.gid}")
            for member in archive.getmembers()]


def rpm_entries(package):
    listing = run("rpm", "-qp", "--qf",
                  "[%{FILEMODES:octal}\t%{FILEUSERNAME}/%{FILEGROUPNAME}\t%{FILENAMES}\n]",
                  package).decode()
    entries = []
    for line in listing.splitlines():
        mode, owner, path = line.split("\t", 2)
        entries.append((path, stat.filemode(int(mode, 8)), owner))
    return entries


def zip_owner_fields(extra):
    """The extra fields in a zip's entry that keep a Unix owner."""
    found = []
    while len(extra) >= 4:
        kind, size = struct.unpack_from("<HH", extra)
        if kind in OWNER_FIELDS and size > OWNER_FIELDS[kind]:
            found.append(f"0x{kind:04x}")
        extra = extra[4 + size:]
    return found


def zip_entries(archive, faults):
    """Each entry as (path, mode as ls writes it, no owner); an entry that
    keeps its builder's owner, in the central directory or in its own
    header, is a fault."""
    entries = []
    with open(archive.filename, "rb") as file:
        for info in archive.infolist():
            file.seek(info.header_offset + 26)
            name_size, extra_size = struct.unpack("<HH", file.read(4))
            file.seek(name_size, os.SEEK_CUR)
            fields = zip_owner_fields(info.extra) + zip_owner_fields(file.read(extra_size))
            if fields:
                faults.append(f"{info.filename} keeps its builder's user and group, in extra field {', '.join(sorted(set(fields)))}")
            # Only a zip made on Unix keeps a Unix mode.
            mode = info.external_attr >> 16 if info.create_system == 3 else 0
            entries.append((info.filename, stat.filemode(mode), None))
    return entries


def folder_entries(folder):
    entries = []
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            entries.append((os.path.relpath(path, folder),
                            stat.filemode(os.lstat(path).st_mode), None))
    return entries


def entry_faults(entries, wanted, owner):
    """How the entries differ from exactly the wanted files, each with its
    mode, every folder 0755, and all with the owner, where given: a
    package installs as it was packed, and a world-writable program, or
    one owned by a builder's number, is a hole on every machine that
    installs it."""
    faults = []
    found = set()
    for path, mode, entry_owner in entries:
        path = path.removeprefix("./").lstrip("/").rstrip("/")
        if path == ".":
            path = ""
        if owner and entry_owner != owner:
            faults.append(f"{path or '.'} is owned by {entry_owner}, not {owner}")
        if mode.startswith("d"):
            if mode != FOLDER_MODE:
                faults.append(f"folder {path or '.'} is {mode}, not {FOLDER_MODE}")
            continue
        found.add(path)
        if path in wanted and mode != wanted[path]:
            faults.append(f"{path} is {mode}, not {wanted[path]}")
    if found - set(wanted):
        faults.append(f"it holds {sorted(found - set(wanted))}, which it should not")
    if set(wanted) - found:
        faults.append(f"it lacks {sorted(set(wanted) - found)}")
    return faults


def pacman_tar(package):
    """A pacman package's tar: Python 3.11's tarfile reads no zstd, so
    Debian's zstd unpacks it."""
    return tarfile.open(fileobj=io.BytesIO(run("zstd", "-dcq", package)))


def pkginfo(archive):
    """Each field of a pacman package's .PKGINFO, its values joined by
    spaces: none, where it names none."""
    fields = {}
    for line in archive.extractfile(".PKGINFO").read().decode().splitlines():
        if line and not line.startswith("#"):
            name, _, value = line.partition(" = ")
            fields.setdefault(name, []).append(value)
    return {name: " ".join(values) for name, values in fields.items()}


def field_faults(package, fields, archive):
    """How the named fields of the package's metadata differ from their
    regular expressions; an RPM field's values are joined by spaces, and
    so are a pacman field's, which is empty where .PKGINFO lacks it."""
    faults = []
    for name, pattern in fields:
        if package.endswith(".deb"):
            value = run("dpkg-deb", "-f", package, name)
        elif package.endswith(PACMAN):
            value = pkginfo(archive).get(name, "").encode()
        else:
            value = run("rpm", "-qp", "--qf", f"[%{{{name}}} ]", package)
        value = value.decode().strip()
        if not re.search(pattern, value):
            faults.append(f"{name} is '{value}', not like '{pattern}'")
    return faults


def output_faults(command, out):
    try:
        ran = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                             timeout=TIME_LIMIT)
    except subprocess.TimeoutExpired:
        return [f"{' '.join(command)}: still running after {TIME_LIMIT} s"]
    faults = []
    if ran.stdout != out:
        faults.append(f"wrote {ran.stdout!r} on standard output, not {out!r}")
    if ran.stderr:
        faults.append(f"wrote {ran.stderr!r} on standard error, not nothing")
    if ran.returncode != 0:
        faults.append(f"ended with {ran.returncode}, not 0")
    return [f"{' '.join(command)}: {fault}" for fault in faults]


def pair(text):
    name, sign, value = text.partition("=")
    if not sign:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME=VALUE")
    return name, value


def main(argv):
    # The emulator is every argument after the --, options and all.
    emulator = []
    if "--" in argv:
        emulator = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default="")
    parser.add_argument("--field", type=pair, action="append", default=[])
    parser.add_argument("--doc", action="append", default=[])
    parser.add_argument("--license", action="append", default=[])
    parser.add_argument("--unpacked")
    parser.add_argument("--program")
    parser.add_argument("--out", type=bytes.fromhex)
    parser.add_argument("package")
    parser.add_argument("files", nargs="+", type=pair, metavar="PATH=MODE")
    args = parser.parse_args(argv)
    package = args.package
    wanted = {args.root + path: stat.filemode(stat.S_IFREG | int(mode, 8))
              for path, mode in args.files}

    faults = []
    owner = "0/0"
    archive = None
    if os.path.isdir(package):
        owner = None
        entries = folder_entries(package)
    elif package.endswith(".deb"):
        archive = tarfile.open(fileobj=io.BytesIO(run("dpkg-deb", "--fsys-tarfile", package)))
        entries = tar_entries(archive)
    elif package.endswith(".rpm"):
        owner = "root/root"
        entries = rpm_entries(package)
        for what, query, named in (("documents", "-qpd", args.doc),
                                   ("licences", "-qpL", args.license)):
            found = run("rpm", query, package).decode().splitlines()
            if sorted(found) != sorted(named):
                faults.append(f"its {what} are {sorted(found)}, not {sorted(named)}")
        with open(package, "rb") as file:
            archive = tarfile.open(fileobj=io.BytesIO(run("rpm2archive", "-", stdin=file)))
    elif package.endswith(PACMAN):
        archive = pacman_tar(package)
        entries = [entry for entry in tar_entries(archive) if entry[0] not in PACMAN_METADATA]
    elif package.endswith(".tar.gz"):
        archive = tarfile.open(package)
        entries = tar_entries(archive)
    elif package.endswith(".zip"):
        owner = None
        archive = zipfile.ZipFile(package)
        entries = zip_entries(archive, faults)
    else:
        sys.exit(f"package.py: no way to read {package}")
    faults += field_faults(package, args.field, archive)
    faults += entry_faults(entries, wanted, owner)

    if args.unpacked and not faults:
        shutil.rmtree(args.unpacked, ignore_errors=True)
        os.makedirs(args.unpacked)
        archive.extractall(args.unpacked)
        if isinstance(archive, zipfile.ZipFile):
            # zipfile sets no mode: each file gets the zip's own.
            for info in archive.infolist():
                os.chmod(os.path.join(args.unpacked, info.filename),
                         stat.S_IMODE(info.external_attr >> 16))
        if args.out is not None:
            program = os.path.join(args.unpacked, args.root + args.program)
            faults += output_faults(emulator + [program], args.out)
    if faults:
        sys.exit(f"{package}:\n  " + "\n  ".join(faults))


if __name__ == "__main__":
    main(sys.argv[1:])
