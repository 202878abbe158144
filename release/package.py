# SPDX-License-Identifier: MIT
"""python3 -m release.package [--root ROOT] [--field NAME=REGEX]...
       [--unpacked FOLDER [--runs FILE [--windows]]] PACKAGE WHAT
       [-- EMULATOR...]

A package, or an installed folder, holds exactly the files that
packaging/installed says WHAT holds (install, or a package, as the
table's column `in` names them), each where the table puts it (under ROOT,
the archive's one folder,
where given) and with its mode, every folder 0755, and every entry owned by
root, where the format keeps an owner: a zip must keep none of its
builder's either, and a folder is owned by whoever installed it. Each named
field of its metadata is like its regular expression. Each package is read
by its channel's reader, release/<channel>/contents.py, the channel whose
artifact in packaging/artifacts its name is. Unpacked into FOLDER, its
FILE, the program, run there (under EMULATOR, where given) with no input,
writes its line (with CR LF, where --windows), nothing on standard error,
and succeeds. Ends with 0 where all of that holds, and with 1 where it
does not, saying how.
"""
import argparse
import dataclasses
import importlib
import os
import re
import shutil
import stat
import subprocess
import sys
import tarfile

from . import proof, tables

FOLDER_MODE = stat.filemode(stat.S_IFDIR | 0o755)
TIME_LIMIT = 100


@dataclasses.dataclass
class Contents:
    """A package as its channel's reader reads it."""
    # Each entry: its path, its mode as ls writes it, and its owner, where
    # the format keeps one.
    entries: list
    # The owner of every entry, where the format keeps one.
    owner: str = None
    # A field of its metadata, by name: its value, its values joined by
    # spaces, or "" where it has none.
    field: callable = None
    # Unpacks its files into a folder.
    extract: callable = None
    # What the reader found wrong with it as it read it.
    faults: list = dataclasses.field(default_factory=list)


def tar_mode(member):
    """The member's type and mode as stat keeps them; a hard link, which
    stat has no type for, as tar lists it."""
    if member.islnk():
        return "h" + stat.filemode(member.mode)[1:]
    kinds = {tarfile.DIRTYPE: stat.S_IFDIR, tarfile.SYMTYPE: stat.S_IFLNK,
             tarfile.CHRTYPE: stat.S_IFCHR, tarfile.BLKTYPE: stat.S_IFBLK,
             tarfile.FIFOTYPE: stat.S_IFIFO}
    return stat.filemode(kinds.get(member.type, stat.S_IFREG) | member.mode)


def tar_entries(archive, but=()):
    """Each entry of a tar as (path, mode as ls writes it, owner), but those
    named."""
    return [(member.name, tar_mode(member), f"{member.uid}/{member.gid}")
            for member in archive.getmembers() if member.name not in but]


def tar_contents(archive, field=None, but=()):
    return Contents(tar_entries(archive, but), "0/0", field,
                    lambda folder: archive.extractall(folder))


def folder_contents(folder):
    entries = []
    for top, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(top, name)
            entries.append((os.path.relpath(path, folder),
                            stat.filemode(os.lstat(path).st_mode), None))
    return Contents(entries)


def reader(package):
    """The channel's reader of the package, by the artifact its name is."""
    for artifact, row in tables.ARTIFACTS.items():
        if row["made"] != "build":
            continue
        pattern = "".join(".+" if part.startswith("{") else re.escape(part)
                          for part in re.split(r"(\{\w+\})", row["name"]))
        if re.fullmatch(pattern, os.path.basename(package)):
            return importlib.import_module(f"release.{row['channel']}.contents").read
    sys.exit(f"package: {package} is no package that packaging/artifacts names")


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
    parser.add_argument("--unpacked")
    parser.add_argument("--runs")
    parser.add_argument("--windows", action="store_true")
    parser.add_argument("package")
    parser.add_argument("what")
    args = parser.parse_args(argv)
    package, root = args.package, args.root.rstrip("/") + "/" if args.root else ""
    wanted = {root + tables.installed(file, args.what): stat.filemode(stat.S_IFREG | mode)
              for file, _, mode in tables.holds(args.what)}
    contents = folder_contents(package) if os.path.isdir(package) else reader(package)(package)
    faults = list(contents.faults)
    for field, pattern in args.field:
        value = contents.field(field)
        if not re.search(pattern, value):
            faults.append(f"{field} is '{value}', not like '{pattern}'")
    faults += entry_faults(contents.entries, wanted, contents.owner)

    if args.unpacked and not faults:
        shutil.rmtree(args.unpacked, ignore_errors=True)
        os.makedirs(args.unpacked)
        contents.extract(args.unpacked)
        if args.runs:
            program = os.path.join(args.unpacked, root + tables.installed(args.runs, args.what))
            faults += output_faults(emulator + [program], proof.line(args.windows))
    if faults:
        sys.exit(f"{package}:\n  " + "\n  ".join(faults))


if __name__ == "__main__":
    main(sys.argv[1:])
