#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The release's files and the architectures' names, as the tables beside
this file say them: the one reader of them in Python, and, on the command
line, in the shell.

artifacts.py architecture DEBIAN COLUMN
    one of its names (empty where it has none)
artifacts.py name ARTIFACT [--version V] [--arch DEBIAN] [--publisher P]
    the artifact's path; each value not given is a glob's *
artifacts.py folder ARTIFACT [--version V] [--arch DEBIAN]
    the one folder that the archive holds everything in
"""
import argparse
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def table(name):
    """The rows of a table beside this file, each a dict by its header."""
    with open(os.path.join(HERE, name), encoding="utf-8") as file:
        rows = [line.split() for line in file if line.strip() and not line.startswith("#")]
    header = rows[0]
    for row in rows[1:]:
        if len(row) != len(header):
            raise ValueError(f"{name}: {' '.join(row)}: not {len(header)} columns")
    return [{key: None if value == "-" else value for key, value in zip(header, row)}
            for row in rows[1:]]


ARCHITECTURES = table("architectures")
ARTIFACTS = {row["artifact"]: row for row in table("artifacts")}


def architecture(debian):
    for row in ARCHITECTURES:
        if row["debian"] == debian:
            return row
    raise KeyError(f"no architecture {debian} in packaging/architectures")


def segment(publisher):
    """winget's segment of the package's identifier for a publisher: its
    name without spaces."""
    return re.sub(r"\s+", "", publisher)


def identifier(publisher):
    """The package's winget identifier, which must never change: winget
    takes a new one for a new package."""
    return f"{segment(publisher)}.salutation"


def name(artifact, version=None, arch=None, publisher=None):
    """The artifact's path in a release; a value not given is a glob's *.
    An architecture that the table does not know has its Debian name
    alone."""
    values = {"version": version or "*"}
    known = [row for row in ARCHITECTURES if row["debian"] == arch]
    row = known[0] if known else {"debian": arch}
    for column in ARCHITECTURES[0]:
        values[column] = row.get(column) if arch else "*"
    needed = set(re.findall(r"\{(\w+)\}", ARTIFACTS[artifact]["name"]))
    for column in needed & set(ARCHITECTURES[0]):
        if values[column] is None:
            raise ValueError(f"{artifact}: no {{{column}}} for the architecture {arch}")
    values["segment"] = segment(publisher) if publisher else "*"
    values["letter"] = segment(publisher)[0].lower() if publisher else "*"
    return ARTIFACTS[artifact]["name"].format(**values)


def folder(artifact, version=None, arch=None):
    """The one folder an archive holds everything in: its name without its
    ending, which starts at the first dot after the last value put in."""
    pattern = ARTIFACTS[artifact]["name"]
    at = pattern.rfind("}") + 1
    ending = pattern[at:][pattern[at:].index("."):]
    return name(artifact, version, arch)[:-len(ending)]


def release(targets, version, key=False, certificate=False, checkout=False,
            publisher=None):
    """Every path that a release of the targets holds."""
    linux = [target for target in targets if target != "windows"]
    per = {
        "debian": [{"arch": arch} for arch in linux],
        "rpm": [{"arch": arch} for arch in linux if architecture(arch)["rpm"]],
        "pacman": [{"arch": arch} for arch in linux if architecture(arch)["pacman"]],
        "windows": [{}] if "windows" in targets else [],
        "release": [{}],
    }
    made = {}
    for artifact, row in ARTIFACTS.items():
        made[artifact] = [name(artifact, version, publisher=publisher, **each)
                          for each in per[row["per"]]]
    kinds = {ARTIFACTS[artifact]["kind"] for artifact, paths in made.items() if paths}
    flags = {"key": key, "certificate": certificate, "checkout": checkout}
    paths = []
    for artifact, row in ARTIFACTS.items():
        needs = row["when"].split("+") if row["when"] else []
        if all(flags[need] if need in flags else need in kinds for need in needs):
            paths.extend(made[artifact])
    return sorted(paths)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    one = commands.add_parser("architecture")
    one.add_argument("debian")
    one.add_argument("column", choices=list(ARCHITECTURES[0]))
    named = commands.add_parser("name")
    archive = commands.add_parser("folder")
    for command in (named, archive):
        command.add_argument("artifact", choices=list(ARTIFACTS))
        command.add_argument("--arch")
        command.add_argument("--version")
    named.add_argument("--publisher")
    args = parser.parse_args(argv)
    try:
        if args.command == "architecture":
            line = architecture(args.debian)[args.column] or ""
        elif args.command == "name":
            line = name(args.artifact, args.version, args.arch, args.publisher)
        else:
            line = folder(args.artifact, args.version, args.arch)
    except (KeyError, ValueError) as error:
        sys.exit(f"artifacts: {error.args[0]}")
    print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
