# SPDX-License-Identifier: MIT
"""The release's SBOMs and its programs' notes, as they stand: each SBOM is
valid CycloneDX 1.6, strictly, as the CycloneDX project's own library
reads it; it names the program with the SHA-256 of the program as every
package of the release ships it, and, as the components that the program
depends on, exactly those that its build's map gives, the C library's at
the version that dpkg reports; and each Linux program, in every package
of the release, carries its note, as systemd reads it. Each check fails
where a copy of the release is changed as its table says. And a link that
takes a file of a source package that has no licence in the table stops
the release."""
import hashlib
import json
import os
import re
import shutil
import subprocess
import zipfile

import pytest

from .. import package, pipeline, tables
from ..output import differences, sha256
from ..run import Failed
from . import EXE, NAME, link, map_of, programs

# The C library's source package, whose version each SBOM must name: for
# Linux, musl's; for Windows, MinGW-w64's.
C_LIBRARIES = {"linux": "musl", "windows": "mingw-w64"}
# systemd-analyze reads a program in a user namespace of its own, which the
# kernel refuses a chrooted process.
CHROOT_HINT = (": it reads a program in a user namespace of its own, which no chroot can make;"
               " run the release on the machine, or in a container")
# Each package of the release that holds a program, by its artifact: its
# name in the column `in` of packaging/installed, and whether it holds
# its files in one folder of its own name.
HOLDERS = {"deb": ("deb", False), "rpm": ("rpm", False), "pacman-package": ("pacman", False),
           "linux-archive": ("archive", True), "windows-archive": ("zip", True)}


def built(plan, target):
    return pipeline.Release(tables.TOP, None, None, plan).built(target)


def shipped(folder, plan, target, work):
    """The program as each package of the release in folder ships it, by
    the package's path: unpacked by its channel's reader into work."""
    found = {}
    arch = None if target == "windows" else target
    for artifact, (what, rooted) in HOLDERS.items():
        if not plan.has(artifact) or arch not in plan.arches(artifact):
            continue
        path = plan.path(artifact, arch)
        unpacked = os.path.join(work, path)
        shutil.rmtree(unpacked, ignore_errors=True)
        os.makedirs(unpacked)
        package.reader(path)(os.path.join(folder, path)).extract(unpacked)
        root = tables.folder(artifact, plan.version, arch) if rooted else ""
        found[path] = os.path.join(unpacked, root,
                                   tables.installed("exe" if arch is None else "program", what))
    return found


def note(program):
    """The fields of the program's package note, as systemd-analyze reads
    them, which names the note's fields beside the build ID; it says nothing
    of a program that has none."""
    ran = subprocess.run(["systemd-analyze", "inspect-elf", "--json=short", program],
                         capture_output=True, text=True)
    assert ran.returncode == 0, f"systemd-analyze cannot read the program's note:" \
        f" {ran.stderr.strip()}{CHROOT_HINT if 'not permitted' in ran.stderr else ''}"
    fields = dict(json.loads(ran.stdout).get(program, {}))
    fields.pop("buildId", None)
    return fields


def dpkg_versions(source):
    """The version of each package of the source package that dpkg has
    installed, by its name and architecture."""
    said = subprocess.run(["dpkg-query", "-W", "-f",
                           "${source:Package}\t${Package}\t${Architecture}\t${Version}\t"
                           "${db:Status-Status}\n"],
                          capture_output=True, text=True, check=True).stdout
    return {(name, arch): version for line in said.splitlines()
            for of, name, arch, version, status in [line.split("\t")]
            if of == source and status == "installed"}


def expected(plan, target):
    """What the build's map gives: each component with its licence, and
    each file of it with its SHA-256."""
    found = set()
    for component in link.components(map_of(built(plan, target), target)):
        found.add(f"{component.purl} {component.licence}")
        found.update(f"{component.purl} {each.name} {each.sha256}" for each in component.files)
    return found


def listed(bom):
    """What the SBOM names of its components, as expected() says it."""
    found = set()
    for component in bom.get("components", []):
        licences = " AND ".join(each.get("expression", "") for each in component.get("licenses", []))
        found.add(f"{component.get('purl')} {licences}")
        found.update(f"{component.get('purl')} {each.get('name')} {hashes(each)}"
                     for each in component.get("components", []))
    return found


def hashes(component):
    return " ".join(f"{each.get('alg')}:{each.get('content')}"
                    for each in component.get("hashes", [])).removeprefix("SHA-256:")


def sbom_faults(folder, plan, path, target, work):
    """What the SBOM at path gets wrong of its program, as the release in
    folder ships it, and of its build's map."""
    try:
        with open(os.path.join(folder, path), encoding="utf-8") as file:
            bom = json.load(file)
        program = bom["metadata"]["component"]
    except (OSError, ValueError, KeyError, TypeError) as error:
        return [f"{path} cannot be read: {error!r}"]
    faults = []
    if (program.get("name"), program.get("version")) != (NAME, plan.version):
        faults.append(f"{path} names the program {program.get('name')} {program.get('version')},"
                      f" not {NAME} {plan.version}")
    for holder, shipped_as in shipped(folder, plan, target, work).items():
        if hashes(program) != sha256(shipped_as):
            faults.append(f"{path} gives the program the SHA-256 {hashes(program)}, and {holder}"
                          f" ships it as {sha256(shipped_as)}")
    faults += differences(f"{path}'s components", listed(bom), expected(plan, target))
    refs = [each.get("bom-ref") for each in bom.get("components", [])]
    if bom.get("dependencies") != [{"ref": program.get("bom-ref"), "dependsOn": refs}]:
        faults.append(f"{path} does not say that the program depends on each component,"
                      f" {refs}, and on nothing else: {bom.get('dependencies')}")
    source = C_LIBRARIES["windows" if target == "windows" else "linux"]
    versions = {name: version for (name, arch), version in dpkg_versions(source).items()
                if target == "windows" or arch == target}
    named = {each.get("name"): each.get("version") for each in bom.get("components", [])
             if each.get("name") in versions}
    if not named:
        faults.append(f"{path} names no package of {source}, of which dpkg has {versions}")
    faults += [f"{path} gives {name} the version {version}, and dpkg {versions[name]}"
               for name, version in named.items() if version != versions[name]]
    return faults


def note_faults(folder, plan, work):
    """Each Linux program of the release, in every package of it, carries
    its note: the program's name and version, and nothing else."""
    wanted, faults = {"name": NAME, "version": plan.version}, []
    for arch in plan.linux:
        for holder, program in shipped(folder, plan, arch, work).items():
            found = note(program)
            if found != wanted:
                faults.append(f"{holder}: its program's package note holds {found}, not"
                              f" {wanted}" if found else f"{holder}: its program carries no"
                              " package note")
    return faults


def faults(folder, plan, validate, work):
    """Each fault of the release's SBOMs and its programs' notes."""
    paths = [(plan.path(artifact, arch), target) for artifact, arch, target in programs(plan)]
    found = validate([os.path.join(folder, path) for path, _ in paths])
    for path, target in paths:
        found += sbom_faults(folder, plan, path, target, work)
    return found + note_faults(folder, plan, work)


@pytest.mark.check
def test_sboms(release, plan, validate, folder, say):
    assert faults(release, plan, validate, folder) == []
    for artifact, arch, target in programs(plan):
        components = link.components(map_of(built(plan, target), target))
        say(f"{plan.path(artifact, arch)}: valid CycloneDX 1.6, of the program as shipped and"
            f" {', '.join(f'{each.package} {each.version}' for each in components)}, as its"
            " link took them")
    say(f"the program of each package of {len(plan.linux)} architectures carries its note")


def first(plan):
    return programs(plan)[0]


def windows(plan):
    return next(each for each in programs(plan) if each[2] == "windows")


def of_two_packages(plan):
    """The first program whose link took files from more than one package,
    where there is one."""
    return next((each for each in programs(plan) if len(link.components(
        map_of(built(plan, each[2]), each[2]))) > 1), first(plan))


def edited(change, which=first):
    """The SBOM of one program of the release, which(plan), as
    change(bom, plan, target, twins) leaves it."""
    def editing(copy, plan, twins):
        artifact, arch, target = which(plan)
        path = os.path.join(copy, plan.path(artifact, arch))
        with open(path, encoding="utf-8") as file:
            bom = json.load(file)
        change(bom, plan, target, twins)
        with open(path, "w", encoding="utf-8") as file:
            json.dump(bom, file, indent=2)
    return editing


def program_hash(bom):
    return bom["metadata"]["component"]["hashes"][0]


def c_library(bom, target):
    """The SBOM's component of the program's C library."""
    names = {name for name, _ in dpkg_versions(
        C_LIBRARIES["windows" if target == "windows" else "linux"])}
    return next(each for each in bom["components"] if each["name"] in names)


def dropped(bom, plan, target, twins):
    """A component left out, and the program's dependency on it: another
    than the C library's, where the link took one."""
    others = [each for each in bom["components"] if each is not c_library(bom, target)]
    gone = (others or bom["components"])[0]
    bom["components"].remove(gone)
    bom["dependencies"][0]["dependsOn"].remove(gone["bom-ref"])


def unstripped(bom, plan, target, twins):
    program = map_of(built(plan, target), target).removesuffix(".map")
    program_hash(bom)["content"] = sha256(program)


def unsigned(bom, plan, target, twins):
    """The hash of the .exe as the build made it, before it was signed."""
    with zipfile.ZipFile(os.path.join(twins, plan.path("windows-archive"))) as archive:
        exe = archive.read(f"{tables.folder('windows-archive', plan.version)}/{EXE}")
    program_hash(bom)["content"] = hashlib.sha256(exe).hexdigest()


def c_library_version(bom, plan, target, twins):
    c_library(bom, target)["version"] += "+1"


def note_left_out(copy, plan, twins):
    """The last Linux architecture's Debian package made again, its
    program without its note."""
    arch = plan.linux[-1]
    deb = os.path.join(copy, plan.path("deb", arch))
    tree = os.path.join(copy, "unpacked")
    subprocess.run(["dpkg-deb", "-R", deb, tree], check=True)
    objcopy = pipeline.cached(built(plan, arch), "CMAKE_OBJCOPY")
    subprocess.run([objcopy, "--remove-section", ".note.package",
                    os.path.join(tree, tables.installed("program", "deb"))], check=True)
    subprocess.run(["dpkg-deb", "--root-owner-group", "-b", tree, deb], check=True,
                   capture_output=True)
    shutil.rmtree(tree)


# Each row: what is changed in a copy of the release, how, and the fault
# that faults() must find. Each is of a release of Linux programs; the
# .exe's signature is of a signed release with the Windows program.
MUTATIONS = [
    ("a hash algorithm's name that CycloneDX does not know",
     edited(lambda bom, plan, target, twins: program_hash(bom).update(alg="SHA256")),
     r"cdx\.json: not valid CycloneDX 1\.6: /metadata/component/hashes/0/alg must be equal to"
     r" one of the allowed values"),
    ("a required field missing", edited(lambda bom, plan, target, twins: bom.pop("bomFormat")),
     r"cdx\.json: not valid CycloneDX 1\.6: / must have required property 'bomFormat'"),
    ("a licence that is no SPDX expression",
     edited(lambda bom, plan, target, twins: bom["components"][0].update(
         licenses=[{"expression": "GPL-3+ with GCC exception"}])),
     r"cdx\.json: /components/0: GPL-3\+ with GCC exception is no SPDX licence expression"),
    ("a component dropped", edited(dropped, of_two_packages),
     r"cdx\.json's components lacks \['pkg:deb/debian/"),
    ("the hash of the unstripped program", edited(unstripped),
     r"cdx\.json gives the program the SHA-256 [0-9a-f]{64}, and \S+\.deb ships it as"),
    pytest.param("the hash of the .exe before it was signed", edited(unsigned, windows),
                 r"win32\.cdx\.json gives the program the SHA-256 [0-9a-f]{64}, and \S+\.zip"
                 r" ships it as", marks=pytest.mark.holds("sbom-windows", "certificate"),
                 id="the hash of the .exe before it was signed"),
    ("the C library at another version", edited(c_library_version),
     r"cdx\.json gives musl-dev the version 1\S*\+1, and dpkg "),
    ("the note left out of one architecture's program", note_left_out,
     r"_\w+\.deb: its program carries no package note"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, fault", MUTATIONS,
                         ids=[getattr(row, "id", None) or row[0] for row in MUTATIONS])
@pytest.mark.holds("sbom")
def test_sboms_changed(release, plan, twins, validate, folder, what, change, fault):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    work = os.path.join(folder, "work")
    change(copy, plan, twins)
    found = faults(copy, plan, validate, work)
    assert any(re.search(fault, each) for each in found), \
        f"{what}: not found as /{fault}/ says, but {found}"


@pytest.mark.check
@pytest.mark.holds("sbom")
def test_licence_unknown(plan, folder):
    """The table without the row of the C library's source package: the
    link that takes its files fails, as the release's publish would."""
    table = os.path.join(folder, "licences")
    with open(link.LICENCES, encoding="utf-8") as file, open(table, "w", encoding="utf-8") as out:
        out.writelines(line for line in file if line.split()[:1] != [C_LIBRARIES["linux"]])
    with pytest.raises(Failed, match=r"the link takes \S+ from musl-dev, of the source package"
                       r" musl, which \S+ gives no licence"):
        link.components(map_of(built(plan, plan.linux[0]), plan.linux[0]), table)
