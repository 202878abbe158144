# SPDX-License-Identifier: MIT
"""What a program's link took, read from the map that GNU ld writes beside
the program (-Wl,-Map, cmake/libc.cmake): each object file that the link
was given and each archive member that it pulled in, but the build's own;
each with the Debian package that holds it (dpkg -S), that package's
version, architecture and source package (dpkg-query), and the licence
that the table release/sbom/licences gives the source package. An archive
that the link opened but took nothing from is not among them; nor is a
shared library, which is not inside the program but beside it, on the
system that runs it; nor a linker script, which only names other inputs.

python3 -m release.sbom.link MAP
    each component of the link, with its licence and the files it gave,
    one a line; fails where an input is held by no package, or where the
    table gives its package's source no licence."""
import dataclasses
import hashlib
import os
import re
import subprocess
import sys
import urllib.parse

from .. import run, tables
from ..run import fail

LICENCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "licences")

# The headings of the map's sections, each a whole line: all that the
# strings of ld 2.40 hold, native, cross and MinGW's alike.
MEMBERS = "Archive member included to satisfy reference by file (symbol)"
MEMORY_MAP = "Linker script and memory map"
HEADINGS = {
    MEMBERS,
    "As-needed library included to satisfy reference by file (symbol)",
    "Allocating common symbols",
    "Merging program properties",
    "Cross Reference Table",
    "Discarded input sections",
    "Memory Configuration",
    MEMORY_MAP,
}
# What the linker loads of its own making: ARM's stubs, the PE import
# tables.
PSEUDO_INPUTS = {"linker stubs", "dll stuff"}
# A member taken, at the line's start: archive(member), then the reference
# that pulled it in, "file (symbol)" or "(--whole-archive)", on the same
# line where the name leaves room, else on the next, indented.
MEMBER_LINE = re.compile(r"(?P<archive>[^\s(][^(]*)\((?P<member>[^()]+)\)(?:\s+(?P<by>\S.*))?")
SYMBOL = re.compile(r"\(([^()]*)\)$")


@dataclasses.dataclass(frozen=True)
class Taken:
    """A file that the link took: an object, or an archive's member."""
    path: str
    member: str
    sha256: str

    @property
    def name(self):
        return f"{self.path}({self.member})" if self.member else self.path


@dataclasses.dataclass
class Component:
    """A Debian package that the link took files from."""
    package: str
    version: str
    architecture: str
    source: str
    licence: str
    files: list

    @property
    def purl(self):
        # As a package URL's own libraries write one: ':' and '+' kept.
        def quoted(text):
            return urllib.parse.quote(text, safe=":+~")
        return (f"pkg:deb/debian/{quoted(self.package)}@{quoted(self.version)}"
                f"?arch={quoted(self.architecture)}")


def parse(text, where):
    """The map's LOAD lines' paths, in order, and each member taken, as
    (archive, member, symbol): the symbol whose reference pulled it in,
    None where the whole archive was."""
    loads, members, section = [], [], None
    lines = text.splitlines()
    for number, line in enumerate(lines):
        if line in HEADINGS:
            section = line
        elif section == MEMBERS and line and not line[0].isspace():
            found = MEMBER_LINE.fullmatch(line)
            if not found:
                fail(f"{where}: line {number + 1} is no archive(member): {line!r}")
            by = found["by"] or (lines[number + 1].strip() if number + 1 < len(lines) else "")
            symbol = SYMBOL.search(by)
            members.append((found["archive"], found["member"],
                            symbol[1] if symbol and symbol[1] != "--whole-archive" else None))
        elif section == MEMORY_MAP and line.startswith("LOAD "):
            loads.append(line[len("LOAD "):])
    if not loads:
        fail(f"{where}: no LOAD lines: it is no map of GNU ld's")
    return loads, members


def kind(path):
    """archive, shared (an ELF shared library), script (a linker script,
    as glibc's libc.so is) or object (ELF or COFF)."""
    with open(path, "rb") as file:
        head = file.read(64)
    if head.startswith(b"!<arch>\n"):
        return "archive"
    if head.startswith(b"!<thin>\n"):
        fail(f"{path}: a thin archive, whose members are files elsewhere")
    if head.startswith(b"\x7fELF"):
        order = "little" if head[5] == 1 else "big"
        return "shared" if int.from_bytes(head[16:18], order) == 3 else "object"
    if head.lstrip().startswith((b"/*", b"GROUP", b"INPUT", b"OUTPUT_FORMAT")):
        return "script"
    return "object"


def members(path):
    """The members of an ar archive as GNU ar and dlltool write it: each
    name's members, as [(offset, bytes)], and its symbol index, {symbol:
    offset of the first member that defines it}, as ld takes it. No tool of
    Debian's says where a member is, and musl's libc.a has two members
    named free.lo, both of which the link takes."""
    with open(path, "rb") as file:
        data = file.read()
    found, index, names, at = {}, {}, b"", 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        if header[58:60] != b"`\n":
            fail(f"{path}: no member header at {at}")
        name = header[:16].decode("ascii").rstrip(" ")
        size = int(header[48:58])
        body = data[at + 60:at + 60 + size]
        if name == "/":
            # A big-endian count, each symbol's member's offset, then the
            # symbols, each ended by a NUL.
            count = int.from_bytes(body[:4], "big")
            offsets = [int.from_bytes(body[4 + 4 * i:8 + 4 * i], "big") for i in range(count)]
            for symbol, offset in zip(body[4 + 4 * count:].split(b"\0"), offsets):
                index.setdefault(symbol.decode(), offset)
        elif name == "//":
            names = body
        elif name != "/SYM64/":
            if re.fullmatch(r"/\d+", name):
                start = int(name[1:])
                name = names[start:names.index(b"/\n", start)].decode()
            found.setdefault(name.removesuffix("/"), []).append((at, body))
        at += 60 + size + size % 2
    return found, index


def owners(paths):
    """The package that holds each path, as dpkg -S names it; a path that
    no package holds is not in the answer. Debian 12's /usr is merged:
    dpkg may know a file under /usr/lib by its name under /lib."""
    def search(names):
        if not names:
            return {}
        # dpkg -S fails where any path is held by none, and names the rest.
        said = subprocess.run(["dpkg", "-S", *names], capture_output=True, text=True).stdout
        found = {}
        for line in said.splitlines():
            packages, _, path = line.partition(": ")
            if path in names and not line.startswith(("diversion by", "local diversion")):
                found[path] = packages.split(", ")
        return found
    found = search(sorted(paths))
    merged = {path.removeprefix("/usr"): path for path in paths if path not in found
              and re.match(r"/usr/(lib|lib32|lib64|libx32|bin|sbin)/", path)}
    found.update((merged[alias], packages) for alias, packages in search(sorted(merged)).items())
    for path, packages in found.items():
        if len(packages) > 1:
            fail(f"{path} is held by more than one package: {', '.join(packages)}")
    return {path: packages[0] for path, packages in found.items()}


def facts(packages):
    """Each package's name, version, architecture and source package, by
    the name dpkg -S gives it."""
    if not packages:
        return {}
    said = run.run("dpkg-query", "-W", "-f", "${binary:Package}\t${Package}\t${Version}\t"
                   "${Architecture}\t${source:Package}\n", *sorted(packages))
    return {line.split("\t")[0]: line.split("\t")[1:] for line in said.splitlines()}


def licences(path=LICENCES):
    """The licence of what the links take from each source package, as the
    table says it."""
    with open(path, encoding="utf-8") as file:
        rows = [line.strip().split(None, 1) for line in file
                if line.strip() and not line.startswith("#")]
    if rows[0] != ["source", "licence"] or any(len(row) != 2 for row in rows):
        fail(f"{path}: not a table of a source package and its licence on each line")
    return dict(rows[1:])


def taken(map_path):
    """Each file that the link took, with its package, or None for the
    build's own: what is in the folder that the link ran in, the map's."""
    folder = os.path.dirname(os.path.realpath(map_path))
    if not os.path.isfile(map_path):
        fail(f"{map_path} is not there: the program's link writes it beside the program")
    with open(map_path, encoding="utf-8", errors="surrogateescape") as file:
        loads, pulled = parse(file.read(), map_path)

    def real(path):
        return os.path.realpath(os.path.join(folder, path))
    # An archive named twice (a group searched again) is one archive.
    wanted = {}
    for archive, member, symbol in pulled:
        wanted.setdefault(real(archive), []).append((member, symbol))
    files, seen = [], set()
    for load in loads:
        path = real(load)
        if load in PSEUDO_INPUTS or path in seen:
            continue
        seen.add(path)
        if not os.path.isfile(path):
            fail(f"{map_path}: the link loaded {load}, which is not there")
        what = kind(path)
        if what == "object":
            with open(path, "rb") as file:
                files.append(Taken(path, None, hashlib.sha256(file.read()).hexdigest()))
        elif what == "archive" and path in wanted:
            inside, index = members(path)
            offsets = set()
            for member, symbol in wanted[path]:
                candidates = inside.get(member, [])
                if len(candidates) > 1:
                    # Of two members of one name, the one that the index
                    # gives for the symbol that pulled it in.
                    candidates = [each for each in candidates if each[0] == index.get(symbol)]
                if len(candidates) != 1:
                    fail(f"{map_path}: cannot tell which member {member} of {path} the link"
                         " took")
                offset, body = candidates[0]
                if offset not in offsets:
                    offsets.add(offset)
                    files.append(Taken(path, member, hashlib.sha256(body).hexdigest()))
    # A member of an archive that no LOAD line names would be lost.
    if set(wanted) - seen:
        fail(f"{map_path}: members taken from {', '.join(sorted(set(wanted) - seen))}, which"
             " no LOAD line names")
    theirs = [each for each in files if not each.path.startswith(folder + os.sep)]
    held = owners({each.path for each in theirs})
    unheld = sorted({each.path for each in theirs} - set(held))
    if unheld:
        fail(f"{map_path}: the link took {', '.join(unheld)}, which no Debian package holds and"
             " the build did not make")
    return [(each, held.get(each.path)) for each in files]


def components(map_path, table=LICENCES):
    """Each package that the link took files from, with its licence, in
    the order of their package URLs; and its files, in the order of their
    names and sums. A package whose source has no licence in the table
    fails."""
    found = [(each, package) for each, package in taken(map_path) if package]
    known, given = facts({package for _, package in found}), licences(table)
    grouped = {}
    for each, package in found:
        if package not in known:
            fail(f"dpkg-query knows nothing of {package}, which dpkg -S says holds {each.path}")
        grouped.setdefault(package, []).append(each)
    made = []
    for package, files in grouped.items():
        name, version, architecture, source = known[package]
        if source not in given:
            fail(f"{map_path}: the link takes {files[0].name} from {name}, of the source"
                 f" package {source}, which {os.path.relpath(table, tables.TOP)} gives no licence: say"
                 " there what the licence of what it gives is")
        made.append(Component(name, version, architecture, source, given[source],
                              sorted(files, key=lambda each: (each.name, each.sha256))))
    return sorted(made, key=lambda component: component.purl)


def main(argv):
    if len(argv) != 1:
        sys.exit("usage: python3 -m release.sbom.link MAP")
    for component in components(argv[0]):
        print(f"{component.purl}\t{component.licence}\t{len(component.files)} files")


if __name__ == "__main__":
    run.main(lambda: main(sys.argv[1:]))
