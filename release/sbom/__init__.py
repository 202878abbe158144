# SPDX-License-Identifier: MIT
"""What is inside each program: its SBOM, found from its own link.

For each program that the release ships, one for each of its Linux
architectures and one for Windows, a CycloneDX 1.6 SBOM in JSON: the
program itself, as it is shipped (stripped, and for Windows signed where
the release is), with its SHA-256; each Debian package that its link took
files from, as the map that the link wrote beside the program in its
build's folder says (link.py), with its version, package URL and licence,
and the files it gave; and that the program depends on each. It is made at
publish, after the .exe is signed, and is the same bytes from any builder
of the same program with the same packages: dated from the release's date,
its serial number made from the program's hash, its components and their
files in a fixed order."""
import datetime
import hashlib
import io
import json
import os
import tarfile
import uuid
import zipfile

from .. import tables
from ..run import run
from . import link

SPEC = "1.6"
SCHEMA = f"http://cyclonedx.org/schema/bom-{SPEC}.schema.json"
# The program, as packaging/installed names it in the Debian package, and
# the .exe in the Windows zip's one folder.
PROGRAM = tables.installed("program", "deb")
EXE = tables.installed("exe", "zip")
# The program's name, which is also its own licence's row in the table of
# the others'.
NAME = os.path.basename(PROGRAM)


def programs(plan):
    """Each program that the release ships, as (its SBOM's artifact, its
    architecture, its build's target)."""
    found = [("sbom", arch, arch) for arch in plan.arches("sbom")] if plan.has("sbom") else []
    if plan.has("sbom-windows"):
        found.append(("sbom-windows", None, "windows"))
    return found


def shipped(folder, plan, target):
    """The program's bytes, as the release in folder ships it: from its
    Debian package, or from its zip."""
    if target == "windows":
        with zipfile.ZipFile(os.path.join(folder, plan.path("windows-archive"))) as archive:
            return archive.read(f"{tables.folder('windows-archive', plan.version)}/{EXE}")
    tar = run("dpkg-deb", "--fsys-tarfile", os.path.join(folder, plan.path("deb", target)),
              text=False)
    with tarfile.open(fileobj=io.BytesIO(tar)) as archive:
        return archive.extractfile(f"./{PROGRAM}").read()


def map_of(build, target):
    """The map that the program's link wrote beside it, at the top of its
    build's folder."""
    return os.path.join(build, os.path.basename(EXE if target == "windows" else PROGRAM) + ".map")


def licence(expression):
    return [{"expression": expression}]


def bom(digest, version, epoch, components):
    """The SBOM of the program whose SHA-256 is digest, of those
    components, as a dict in the order it is written."""
    own = f"{NAME}@{version}"
    return {
        "$schema": SCHEMA,
        "bomFormat": "CycloneDX",
        "specVersion": SPEC,
        "serialNumber": f"urn:uuid:{uuid.uuid5(uuid.NAMESPACE_URL, f'sha256:{digest}')}",
        "version": 1,
        "metadata": {
            "timestamp": datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
            .strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lifecycles": [{"phase": "build"}],
            "component": {
                "type": "application",
                "bom-ref": own,
                "name": NAME,
                "version": version,
                "licenses": licence(link.licences()[NAME]),
                "hashes": [{"alg": "SHA-256", "content": digest}],
            },
        },
        "components": [{
            "type": "library",
            "bom-ref": component.purl,
            "name": component.package,
            "version": component.version,
            "licenses": licence(component.licence),
            "purl": component.purl,
            "components": [{
                "type": "file",
                "name": each.name,
                "hashes": [{"alg": "SHA-256", "content": each.sha256}],
            } for each in component.files],
        } for component in components],
        "dependencies": [{"ref": own, "dependsOn": [each.purl for each in components]}],
    }


def publish(release):
    plan = release.plan
    for artifact, arch, target in programs(plan):
        program = shipped(release.folder, plan, target)
        components = link.components(map_of(release.built(target), target))
        made = bom(hashlib.sha256(program).hexdigest(), plan.version, plan.epoch, components)
        with open(release.path(artifact, arch), "w", encoding="utf-8") as file:
            file.write(json.dumps(made, indent=2) + "\n")
