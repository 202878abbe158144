#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""manifests.py SOURCE ZIP MSI HOMEPAGE MAINTAINER SUMMARY

The release's manifests for winget and Scoop, made by release/manifests in
SOURCE for the build's own ZIP and MSI as a release holds them, pass
release/check-manifests; and for each case of the table, one thing changed
in a copy of them, check-manifests fails and says why. Each change must
find what it changes, so that no case passes by changing nothing.
"""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile


def case_table(version, home, folder):
    """The cases, for the manifests in folder, which the maintainer names:
    winget/manifests/<letter>/<publisher>/salutation/<version>."""
    top = f"salutation-{version}-win32"
    letter, publisher = folder.split("/")[2:4]
    identifier = f"{publisher}.salutation"
    elsewhere = "t" if letter != "t" else "u"
    v, i, loc = (f"{folder}/{identifier}{end}" for end in
                 (".yaml", ".installer.yaml", ".locale.en-US.yaml"))
    s = "salutation.json"
    return [
        # The hashes, and the files they name.
        ("a wrong hash of the MSI", edit(i, 'InstallerSha256: "', 'InstallerSha256: "0'),
         "does not match ^[A-Fa-f0-9]{64}"),
        ("the zip changed after the manifests", append(f"{top}.zip", b"\0"),
         f"is not the SHA-256 of {top}.zip"),
        ("Scoop: a hash not in hex", edit(s, '"hash": "', '"hash": "x'),
         "hash: 'x"),
        # Required fields, enumerations and lengths.
        ("winget: no ShortDescription", drop(loc, "ShortDescription:"),
         "ShortDescription: is required"),
        ("Scoop: no license", drop(s, '"license": "MIT",'),
         "license: is required"),
        ("winget: Scope global", edit(i, "Scope: machine", "Scope: global"),
         "Scope: 'global' is not one of user, machine"),
        ("winget: a Moniker of 41", edit(loc, "Moniker: salutation",
                                         "Moniker: " + "m" * 41),
         "Moniker: is longer than 40"),
        ("winget: an identifier with a space",
         edit(v, f"PackageIdentifier: {identifier}",
              'PackageIdentifier: "salutation maintainers.salutation"'),
         "does not match"),
        ("Scoop: a field it does not know", edit(s, '"bin":', '"bins":'),
         "bins: Scoop's schema allows no such field"),
        # What the zip holds.
        ("winget: a program not in the zip",
         edit(i, "win32\\salutation.exe", "win32\\salut.exe"),
         f"the zip holds no file {top}/salut.exe"),
        ("Scoop: a folder not in the zip",
         edit(s, f'"extract_dir": "{top}"', '"extract_dir": "salutation"'),
         "the zip holds no file salutation/salutation.exe"),
        # Every address under the home page.
        ("winget: the installer elsewhere",
         edit(i, f"InstallerUrl: {home}{top}.msi",
              f"InstallerUrl: https://mirror.example/{top}.msi"),
         "is not under the home page"),
        ("Scoop: the zip elsewhere", edit(s, f'"url": "{home}{top}',
                                          f'"url": "https://mirror.example/{top}'),
         "is not under the home page"),
        # Where winget's community repository looks for them.
        ("winget: the partition letter",
         move(folder, folder.replace(f"/{letter}/", f"/{elsewhere}/", 1)),
         f"is under {elsewhere}/, not {letter}/"),
        ("winget: no installer manifest", remove(i), ".installer.yaml: is missing"),
        ("winget: no schema line", edit(v, "# yaml-language-server: $schema=", "# "),
         "its first line is not"),
        # What the installer says of itself.
        ("winget: a ProductCode not the installer's",
         edit(i, 'ProductCode: "{', 'ProductCode: "{0', 2),
         "the MSI's ProductCode is"),
        # YAML other than the subset written.
        ("YAML: a version as a number", edit(v, f'PackageVersion: "{version}"',
                                            "PackageVersion: 1.10"),
         "is not a plain scalar that every YAML reader takes for a string"),
        ("YAML: a key twice", edit(loc, "License: MIT\n",
                                   "License: MIT\nLicense: MIT\n"),
         "License a second time"),
        # Scoop's checkver and autoupdate, run over this release.
        ("Scoop: checkver with the version written in",
         edit(s, "salutation-([0-9]+\\\\.[0-9]+\\\\.[0-9]+)",
              "salutation-(" + version.replace(".", "\\\\.") + ")"),
         "checkver.regex: matches nothing in SHA256SUMS"),
        ("Scoop: autoupdate's hash of another file",
         edit(s, "\\\\s+$basename\\\\s", "\\\\s+SHA256SUMS\\\\s"),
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
    source, zip_file, msi, home, maintainer, summary = argv
    version = os.path.basename(zip_file).split("-")[1]
    release = os.path.join(source, "release")
    check = [os.path.join(release, "check-manifests"), "--version", version,
             "--homepage", home, "--maintainer", maintainer]
    faults = []
    with tempfile.TemporaryDirectory(prefix="salutation-manifests-") as work:
        good = os.path.join(work, "release")
        os.mkdir(good)
        for package in (zip_file, msi):
            shutil.copy(package, good)
        subprocess.run([os.path.join(release, "manifests"), "--release", good,
                        "--homepage", home, "--maintainer", maintainer,
                        "--summary", summary, "--description-file",
                        os.path.join(source, "packaging", "description.txt")],
                       check=True)
        subprocess.run("find . -type f -printf '%P\\n' | LC_ALL=C sort | "
                       "xargs sha256sum -- >SHA256SUMS", shell=True,
                       check=True, cwd=good)
        folders = glob.glob(f"winget/manifests/*/*/salutation/{version}",
                            root_dir=good)
        if len(folders) != 1:
            sys.exit(f"the manifests of {version} are in {folders}, not in one folder")
        with zipfile.ZipFile(zip_file) as archive:
            if f"salutation-{version}-win32/salutation.exe" not in \
                    archive.namelist():
                sys.exit(f"{zip_file} is not the Windows zip of {version}")
        result = subprocess.run(check + [good], capture_output=True, text=True,
                                check=False)
        if result.returncode != 0:
            faults.append(f"the manifests made fail: {result.stderr}")
        for name, change, said in case_table(version, home, folders[0]):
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
