# SPDX-License-Identifier: MIT
"""The tables of packaging/: every file of a release (artifacts), every
architecture's names (architectures) and every file that a package installs
(installed). The one reader of them in Python; packaging/tables.cmake is
CMake's.

python3 -m release.tables ARTIFACT [VERSION [ARCH]]
    the artifact's path in a release, for the shell"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FOLDER = os.path.join(TOP, "packaging")


def table(name):
    """The rows of a table, each a dict by its header; "-" is None."""
    with open(os.path.join(FOLDER, name), encoding="utf-8") as file:
        rows = [line.split() for line in file if line.strip() and not line.startswith("#")]
    header = rows[0]
    for row in rows[1:]:
        if len(row) != len(header):
            raise ValueError(f"packaging/{name}: {' '.join(row)}: not {len(header)} columns")
    return [{key: None if value == "-" else value for key, value in zip(header, row)}
            for row in rows[1:]]


ARCHITECTURES = table("architectures")
ARTIFACTS = {row["artifact"]: row for row in table("artifacts")}
INSTALLED = {row["file"]: row for row in table("installed")}
# Each channel, in the order the table first names it: the order in which
# the pipeline runs their parts of a stage.
CHANNELS = list(dict.fromkeys(row["channel"] for row in ARTIFACTS.values() if row["channel"]))


def architecture(debian):
    for row in ARCHITECTURES:
        if row["debian"] == debian:
            return row
    raise KeyError(f"no architecture {debian} in packaging/architectures")


def native():
    """Debian's name of the architecture that releases are made on."""
    return next(row["debian"] for row in ARCHITECTURES if row["build"] == "native")


def cross():
    """Debian's names of the others, built with cross compilers."""
    return [row["debian"] for row in ARCHITECTURES if row["build"] == "cross"]


def name(artifact, version=None, arch=None, **values):
    """The artifact's path in a release, each value in braces put in: the
    version, the architecture's names, and any other the channels give
    (release/plan.py); a value that it needs and is not given is a fault.
    An arch of "*" puts the shell's wildcard for each name of an
    architecture: the pattern that every architecture's path matches."""
    pattern = ARTIFACTS[artifact]["name"]
    values = dict(values, version=version)
    if arch == "*":
        values.update({column: "*" for column in ARCHITECTURES[0]})
    elif arch:
        values.update(architecture(arch))
    for needed in re.findall(r"\{(\w+)\}", pattern):
        if values.get(needed) is None:
            raise ValueError(f"{artifact}: no {{{needed}}} given"
                             + (f" for the architecture {arch}" if arch else ""))
    return pattern.format(**values)


def folder(artifact, version=None, arch=None):
    """The one folder an archive holds everything in: its name without its
    ending, which starts at the first dot after the last value put in."""
    pattern = ARTIFACTS[artifact]["name"]
    at = pattern.rfind("}") + 1
    ending = pattern[at:][pattern[at:].index("."):]
    return name(artifact, version, arch)[:-len(ending)]


def package(artifact):
    """The name its package manager knows the artifact by."""
    return ARTIFACTS[artifact]["package"]


def holds(what):
    """The files that what holds (install, or a package, as the column in
    of packaging/installed names them): each (file, path, mode), the path
    under its prefix."""
    return [(file, row["path"], int(row["mode"], 8)) for file, row in INSTALLED.items()
            if file != "prefix" and what in row["in"].split("+")]


def installed(file, what, package=None):
    """Where the package what puts the file, from its root: under the
    prefix where the table gives it one; {package} is the package's name,
    the program's where none is given."""
    row = INSTALLED[file]
    if what not in row["in"].split("+"):
        raise KeyError(f"packaging/installed: no {file} in {what}")
    path = row["path"].format(package=package or "salutation")
    prefix = INSTALLED["prefix"]
    return f"{prefix['path']}/{path}" if what in prefix["in"].split("+") else path


if __name__ == "__main__":
    try:
        print(name(*sys.argv[1:4]))
    except (KeyError, ValueError, TypeError) as error:
        sys.exit(f"tables: {error}")
