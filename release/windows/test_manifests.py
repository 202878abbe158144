# SPDX-License-Identifier: MIT
"""The release's manifests for winget and Scoop: they hold (check_manifests),
and they are what the writer makes of the release's zip and installer,
byte for byte; and for each case of the table, one thing changed in a copy
of the release's Windows files, or in its settings, the check finds the
fault and says it. Each change must change something, so that no case
passes by changing nothing."""
import os
import shutil

import pytest

from .. import output, proof
from . import check_manifests, manifests
from . import layout
from .layout import NAME, PROGRAM, top

pytestmark = pytest.mark.check
MANIFESTS = ["winget-version", "winget-installer", "winget-locale", "scoop"]


def windows_files(release, plan, into):
    """into, new: the release's Windows files, and SHA256SUMS, which Scoop
    reads."""
    os.mkdir(into)
    for artifact in plan.artifacts(channel="windows") + ["checksums"]:
        for path in plan.paths(artifact):
            os.makedirs(os.path.dirname(os.path.join(into, path)), exist_ok=True)
            shutil.copy2(os.path.join(release, path), os.path.join(into, path))
    return into


class Missing(Exception):
    """A change that found nothing to change."""


def edit(name, old, new, count=1):
    """The text old, count times, made new."""
    def change(root, plan):
        path = os.path.join(root, name)
        with open(path, encoding="utf-8", newline="") as file:
            text = file.read()
        if text.count(old) < count:
            raise Missing(f"{name} holds {old!r} fewer than {count} times")
        with open(path, "w", encoding="utf-8", newline="") as file:
            file.write(text.replace(old, new, count))
        return plan
    return change


def drop(name, start):
    """The one line of the file that starts so taken out."""
    def change(root, plan):
        path = os.path.join(root, name)
        with open(path, encoding="utf-8") as file:
            lines = file.read().split("\n")
        kept = [line for line in lines if not line.strip().startswith(start)]
        if len(kept) != len(lines) - 1:
            raise Missing(f"{name} has no one line {start!r}")
        with open(path, "w", encoding="utf-8") as file:
            file.write("\n".join(kept))
        return plan
    return change


def append(name, data):
    def change(root, plan):
        with open(os.path.join(root, name), "ab") as file:
            file.write(data)
        return plan
    return change


def remove(name):
    def change(root, plan):
        os.remove(os.path.join(root, name))
        return plan
    return change


def move(old, new):
    def change(root, plan):
        os.makedirs(os.path.dirname(os.path.join(root, new)), exist_ok=True)
        os.rename(os.path.join(root, old), os.path.join(root, new))
        return plan
    return change


def msi_hash_of_zip(name, msi_name, zip_name):
    """The MSI's hash in the manifest made the zip's: well formed, but
    another file's."""
    def change(root, plan):
        msi, zipped = (output.sha256(os.path.join(root, file)).upper()
                       for file in (msi_name, zip_name))
        return edit(name, f"InstallerSha256: {msi}", f"InstallerSha256: {zipped}")(root, plan)
    return change


def setting(key, value):
    """The release's setting, as its build said it, another."""
    return lambda root, plan: plan.but(settings=plan.settings | {key: value})


def cases(plan):
    """Each case: what it changes, how, and what the check says of it."""
    version, home = plan.version, plan.settings["homepage"]
    zip_name, msi_name = plan.path("windows-archive"), plan.path("installer")
    v, i, loc, s = (plan.path(artifact) for artifact in MANIFESTS)
    identifier = layout.identifier(plan.settings["publisher"])
    folder = os.path.dirname(v)
    letter = f"/{identifier[0].lower()}/"
    elsewhere = folder.replace(letter, "/t/" if letter != "/t/" else "/u/", 1)
    return [
        # The hashes, and the files they name.
        ("a hash of the MSI too long", edit(i, "InstallerSha256: ", "InstallerSha256: 0"),
         "does not match '^[A-Fa-f0-9]{64}"),
        ("a hash of the MSI that is the zip's",
         msi_hash_of_zip(i, msi_name, zip_name), f"is not the SHA-256 of {msi_name}"),
        ("the zip changed after the manifests", append(zip_name, b"\0"),
         f"is not the SHA-256 of {zip_name}"),
        ("Scoop: a hash not in hex", edit(s, '"hash": "', '"hash": "x'), "hash: 'x"),
        # Required fields, enumerations and lengths.
        ("winget: no ShortDescription", drop(loc, "ShortDescription:"),
         "'ShortDescription' is a required property"),
        ("Scoop: no license", drop(s, '"license": "MIT",'), "'license' is a required property"),
        ("Scoop: no url, and no architecture with one",
         edit(s, f'"url": "{home}{zip_name}",', ""), "'url' is a required property"),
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
        ("winget: a program not in the zip", edit(i, f"\\{PROGRAM}", "\\salut.exe"),
         f"the zip holds no file {top(version)}/salut.exe"),
        ("Scoop: a folder not in the zip",
         edit(s, f'"extract_dir": "{top(version)}"', '"extract_dir": "elsewhere"'),
         f"the zip holds no file elsewhere/{PROGRAM}"),
        # Every address under the home page.
        ("winget: the installer elsewhere",
         edit(i, f"InstallerUrl: {home}{msi_name}",
              f"InstallerUrl: https://mirror.example/{msi_name}"),
         "is not under the home page"),
        ("Scoop: the zip elsewhere",
         edit(s, f'"url": "{home}{zip_name}', f'"url": "https://mirror.example/{zip_name}'),
         "is not under the home page"),
        # Where winget's community repository looks for them.
        ("winget: the partition letter", move(folder, elsewhere),
         f"{elsewhere}/{os.path.basename(v)}: is not where winget looks"),
        ("winget: no installer manifest", remove(i), f"{i}: is missing"),
        ("winget: no schema line", edit(v, "# yaml-language-server: $schema=", "# "),
         "its first line is not"),
        # What the installer says of itself.
        ("winget: a ProductCode not the installer's",
         edit(i, "ProductCode: '{", "ProductCode: '{0", 2), "the MSI's ProductCode is"),
        # YAML that winget reads otherwise than the project means it.
        ("YAML: a version as a number",
         edit(v, f"PackageVersion: {version}", "PackageVersion: 1.10"),
         "PackageVersion: 1.1 is not of type 'string'"),
        ("YAML: a key twice", edit(loc, "License: MIT\n", "License: MIT\nLicense: MIT\n"),
         "License a second time"),
        # Scoop's checkver and autoupdate, run over this release.
        ("Scoop: checkver with the version written in",
         edit(s, "([0-9]+\\\\.[0-9]+\\\\.[0-9]+)", "(" + version.replace(".", "\\\\.") + ")"),
         "checkver.regex: matches nothing in"),
        ("Scoop: autoupdate's hash of another file",
         edit(s, "\\\\s+$basename\\\\s", f"\\\\s+{msi_name}\\\\s"),
         "checkver and autoupdate give hash"),
        # The settings the manifests are held to.
        ("a home page that is not https", setting("homepage", home.replace("https:", "http:")),
         "the home page is not an https address ending in a slash"),
        ("a publisher of two segments", setting("publisher", "salutation.maintainers"),
         "the publisher makes more than one segment of a winget identifier"),
    ]


def pytest_generate_tests(metafunc):
    if "manifest_case" in metafunc.fixturenames:
        # A release without the Windows target has no cases: its channel's
        # tests are deselected.
        plan = proof.planned(metafunc.config)
        table = cases(plan) if plan.has("installer") else []
        metafunc.parametrize("manifest_case", table, ids=[case[0] for case in table])


def test_manifests_hold(release, plan, say):
    found = check_manifests.faults(release, plan)
    assert not found, "the manifests do not hold:\n" + "\n".join(found)
    say(f"the winget and Scoop manifests of {plan.version} hold")


def test_manifests_are_the_writers(release, plan, folder, say):
    """What the writer makes of the release's zip and installer is what the
    release holds, byte for byte."""
    written = os.path.join(folder, "written")
    os.mkdir(written)
    for artifact in ("windows-archive", "installer"):
        shutil.copy2(os.path.join(release, plan.path(artifact)), written)
    manifests.write(written, plan)
    for artifact in MANIFESTS:
        path = plan.path(artifact)
        with open(os.path.join(release, path), "rb") as held, \
                open(os.path.join(written, path), "rb") as made:
            assert held.read() == made.read(), f"{path} is not what the writer makes of the" \
                " release's zip and installer"
    say("the manifests are what the writer makes of the zip and the installer")


def test_manifest_fault_found(manifest_case, release, plan, folder, say):
    name, change, said = manifest_case
    root = windows_files(release, plan, os.path.join(folder, "case"))
    before = output.inventory(root)
    changed = change(root, plan)
    assert changed != plan or output.inventory(root) != before, \
        f"{name}: the change changes nothing"
    found = check_manifests.faults(root, changed)
    hits = [fault for fault in found if said in fault]
    assert hits, f"{name}: the check does not say {said!r}, but:\n" + "\n".join(found)
    say(f"{name}: found: {hits[0]}")
