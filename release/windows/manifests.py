#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""manifests.py SOURCE PACKAGES VERSION HOMEPAGE PUBLISHER SUMMARY

The release's manifests for winget and Scoop, made by release/manifests in
SOURCE for the build's own zip and MSI of VERSION, in the folder PACKAGES,
as a release holds them, pass release/check-manifests; and for each case
of the table, one thing changed in a copy of them, check-manifests fails
and says why. Each change must find what it changes, so that no case
passes by changing nothing. Every file is named as packaging/artifacts
names it.
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import zipfile

from release import tables as artifacts

# The program, as the zip holds it and the manifests name it.
NAME = "salutation"


def case_table(version, home, publisher):
    """The cases, for the manifests of a release of version at home, by
    publisher."""
    zip_name = artifacts.name("windows-archive", version)
    msi_name = artifacts.name("installer", version)
    top = artifacts.folder("windows-archive", version)
    v, i, loc, s = (artifacts.name(artifact, version, publisher=publisher) for artifact in
                    ("winget-version", "winget-installer", "winget-locale", "scoop"))
    sums = artifacts.name("checksums")
    identifier = artifacts.identifier(publisher)
    folder = os.path.dirname(v)
    letter = identifier[0].lower()
    elsewhere = folder.replace(f"/{letter}/", "/t/" if letter != "t" else "/u/", 1)
    return [
        # The hashes, and the files they name.
        ("a wrong hash of the MSI", edit(i, "InstallerSha256: ", "InstallerSha256: 0"),
         "does not match '^[A-Fa-f0-9]{64}"),
        ("the zip changed after the manifests", append(zip_name, b"\0"),
         f"is not the SHA-256 of {zip_name}"),
        ("Scoop: a hash not in hex", edit(s, '"hash": "', '"hash": "x'),
         "hash: 'x"),
        # Required fields, enumerations and lengths.
        ("winget: no ShortDescription", drop(loc, "ShortDescription:"),
         "'ShortDescription' is a required property"),
        ("Scoop: no license", drop(s, '"license": "MIT",'),
         "'license' is a required property"),
        ("Scoop: no url, and no architecture with one",
         edit(s, f'"url": "{home}{zip_name}",', ""),
         "'url' is a required property"),
        ("winget: Scope global", edit(i, "Scope: machine", "Scope: global"),
         "Scope: 'global' is not one of ['user', 'machine']"),
        ("winget: a Moniker of 41", edit(loc, f"Moniker: {NAME}", "Moniker: " + "m" * 41),
         f"Moniker: '{'m' * 41}' is too long"),
        ("winget: an identifier with a space",
         edit(v, f"PackageIdentifier: {identifier}",
              f"PackageIdentifier: {identifier.replace('.', ' .', 1)}"),
         "PackageIdentifier: '" + identifier.replace(".", " .", 1) + "' does not match"),
        ("winget: a version with a final newline, which $ would let through",
         edit(v, f"PackageVersion: {version}\n", f'PackageVersion: "{version}\\n"\n'),
         f"PackageVersion: '{version}\\n' does not match"),
        ("Scoop: a field it does not know", edit(s, '"bin":', '"bins":'),
         "Additional properties are not allowed ('bins' was unexpected)"),
        # What the zip holds.
        ("winget: a program not in the zip",
         edit(i, f"\\{NAME}.exe", "\\salut.exe"),
         f"the zip holds no file {top}/salut.exe"),
        ("Scoop: a folder not in the zip",
         edit(s, f'"extract_dir": "{top}"', '"extract_dir": "elsewhere"'),
         f"the zip holds no file elsewhere/{NAME}.exe"),
        # Every address under the home page.
        ("winget: the installer elsewhere",
         edit(i, f"InstallerUrl: {home}{msi_name}",
              f"InstallerUrl: https://mirror.example/{msi_name}"),
         "is not under the home page"),
        ("Scoop: the zip elsewhere", edit(s, f'"url": "{home}{zip_name}',
                                          f'"url": "https://mirror.example/{zip_name}'),
         "is not under the home page"),
        # Where winget's community repository looks for them.
        ("winget: the partition letter", move(folder, elsewhere),
         f"{elsewhere}/{os.path.basename(v)}: is not where winget looks"),
        ("winget: no installer manifest", remove(i), f"{i}: is missing"),
        ("winget: no schema line", edit(v, "# yaml-language-server: $schema=", "# "),
         "its first line is not"),
        # What the installer says of itself.
        ("winget: a ProductCode not the installer's",
         edit(i, "ProductCode: '{", "ProductCode: '{0", 2),
         "the MSI's ProductCode is"),
        # YAML that winget reads otherwise than the project means it.
        ("YAML: a version as a number", edit(v, f"PackageVersion: {version}",
                                            "PackageVersion: 1.10"),
         "PackageVersion: 1.1 is not of type 'string'"),
        ("YAML: a key twice", edit(loc, "License: MIT\n", "License: MIT\nLicense: MIT\n"),
         "License a second time"),
        # Scoop's checkver and autoupdate, run over this release.
        ("Scoop: checkver with the version written in",
         edit(s, "([0-9]+\\\\.[0-9]+\\\\.[0-9]+)",
              "(" + version.replace(".", "\\\\.") + ")"),
         "checkver.regex: matches nothing in"),
        ("Scoop: autoupdate's hash of another file",
         edit(s, "\\\\s+$basename\\\\s", f"\\\\s+{sums}\\\\s"),
         "checkver and autoupdate give hash"),
    ]


class Missing(Exception):
    """A change that found nothing to change."""


def edit(name, old, new, count=1):
    def change(root):
        path = os.path.join(root, name)
        with open(path, encoding="utf-8", newline="") as file:
            text = file.read()
        if text.count(old) < count:
            raise Missing(f"{name} holds {old!r} fewer than {count} times")
        with open(path, "w", encoding="utf-8", newline="") as file:
            file.write(text.replace(old, new, count))
    return change


def drop(name, start):
    """Takes out the one line of the file that starts so."""
    def change(root):
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
        kept = [line for line in lines if not line.strip().startswith(start)]
        if len(kept) != len(lines) - 1:
            raise Missing(f"{name} has no one line {start!r}")
        with open(path, "w", encoding="utf-8") as file:
            file.write("\n".join(kept))
    return change


def append(name, data):
    def change(root):
        with open(os.path.join(root, name), "ab") as file:
            file.write(data)
    return change


def remove(name):
    return lambda root: os.remove(os.path.join(root, name))


def move(old, new):
    def change(root):
        os.makedirs(os.path.dirname(os.path.join(root, new)), exist_ok=True)
        os.rename(os.path.join(root, old), os.path.join(root, new))
    return change


def main(argv):
    source, packages, version, home, publisher, summary = argv
    zip_file, msi = (os.path.join(packages, artifacts.name(artifact, version))
                     for artifact in ("windows-archive", "installer"))
    release = os.path.join(source, "release", "windows")
    check = [os.path.join(release, "check-manifests"), "--version", version,
             "--homepage", home, "--publisher", publisher]
    faults = []
    with tempfile.TemporaryDirectory(prefix="salutation-manifests-") as work:
        good = os.path.join(work, "release")
        os.mkdir(good)
        for package in (zip_file, msi):
            shutil.copy(package, good)
        subprocess.run([os.path.join(release, "manifests"), "--release", good,
                        "--homepage", home, "--publisher", publisher,
                        "--summary", summary, "--description-file",
                        os.path.join(source, "packaging", "description.txt")],
                       check=True)
        subprocess.run("find . -type f -printf '%P\\n' | LC_ALL=C sort | "
                       f"xargs sha256sum -- >{shlex.quote(artifacts.name('checksums'))}",
                       shell=True, check=True, cwd=good)
        with zipfile.ZipFile(zip_file) as archive:
            top = artifacts.folder("windows-archive", version)
            if f"{top}/{NAME}.exe" not in archive.namelist():
                sys.exit(f"{zip_file} is not the Windows zip of {version}")
        result = subprocess.run(check + [good], capture_output=True, text=True,
                                check=False)
        if result.returncode != 0:
            faults.append(f"the manifests made fail: {result.stderr}")
        for name, change, said in case_table(version, home, publisher):
            root = os.path.join(work, "case")
            shutil.rmtree(root, ignore_errors=True)
            shutil.copytree(good, root)
            try:
                change(root)
            except Missing as error:
                faults.append(f"{name}: the change changes nothing: {error}")
                continue
            result = subprocess.run(check + [root], capture_output=True,
                                    text=True, check=False)
            if result.returncode != 1 or said not in result.stderr:
                faults.append(f"{name}: check-manifests ended with "
                              f"{result.returncode}, not 1 saying {said!r}:\n"
                              f"{result.stderr}")
    if faults:
        print(*faults, sep="\n", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
