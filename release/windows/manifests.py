# SPDX-License-Identifier: MIT
"""A release's manifests for winget and Scoop.

Into the release's folder, which holds the Windows zip and installer as
users get them, signed where they are, write() puts Scoop's manifest for
the zip and winget's three manifests, each where packaging/artifacts names
it (scoop, winget-version, winget-installer, winget-locale): winget's laid
out as its community repository lays them out.

The installer's codes are its own, its version the release's, and each
file is named with its SHA-256. The publisher is the maintainer without
the address, as the build's SALUTATION_PUBLISHER holds it; the package's
winget identifier is the one layout.py makes of it. Every URL is
under the home page, where the release is published as it is. Each
manifest is held to its schema in release/windows/schemas before any is
written. The bytes written depend on those files and the plan alone: no
date, no locale, no order that a dictionary or a file system chooses.
Nothing that is already there is overwritten."""
import hashlib
import json
import math
import os
import re
import subprocess

import jsonschema
import yaml

from .. import tables
from ..run import fail
from .layout import NAME, PROGRAM, identifier, segment, top

HERE = os.path.dirname(os.path.abspath(__file__))
DESCRIPTION = os.path.join(tables.FOLDER, "description.txt")
# The newest winget manifest version that winget's community repository
# takes; release/windows/schemas holds its rules.
MANIFEST_VERSION = "1.12.0"
LOCALE = "en-US"
MODELINE = "# yaml-language-server: $schema=https://aka.ms/winget-manifest.{}.{}.schema.json"
TAGS = ["cli", "console", "croatian"]
# winget's manifests: each one's artifact, and its ManifestType.
WINGET = {"winget-version": "version", "winget-installer": "installer",
          "winget-locale": "defaultLocale"}
# The home page ends in a slash, so that an address that merely starts
# like it (https://salutation.example.org/) is not taken as under it.
HOMEPAGE = r"https://[^\s/?#]+/([^\s?#]*/)?"
LICENSE = "MIT"


def yaml_file(kind, fields):
    """The manifest in the order the fields are given, no line folded."""
    header = [MODELINE.format(kind, MANIFEST_VERSION), "# SPDX-License-Identifier: MIT", ""]
    return "\n".join(header) + yaml.safe_dump(fields, sort_keys=False, allow_unicode=True,
                                              width=math.inf)


def schema(artifact):
    """The validator of the artifact's schema, release/windows/schemas/
    <artifact>.json, by the draft that the schema declares."""
    with open(os.path.join(HERE, "schemas", f"{artifact}.json"), encoding="utf-8") as file:
        rules = json.load(file)
    validator = jsonschema.validators.validator_for(rules)
    validator.check_schema(rules)
    return validator(rules)


def schema_fault(artifact, document):
    """The first rule that the document breaks of its schema, or None."""
    error = jsonschema.exceptions.best_match(schema(artifact).iter_errors(document))
    return error and f"{'.'.join(map(str, error.absolute_path))}: {error.message}"


def msi_properties(msi):
    """The installer's Property table, as msiinfo reads it; a ValueError
    where it cannot."""
    try:
        rows = subprocess.run(["msiinfo", "export", msi, "Property"], check=True,
                              capture_output=True, text=True).stdout
    except FileNotFoundError:
        raise ValueError("msiinfo (Debian's msitools) is needed to read the MSI")
    except subprocess.CalledProcessError as error:
        raise ValueError(f"{os.path.basename(msi)} cannot be read as an MSI:"
                         f" {error.stderr.strip()}")
    pairs = (line.rstrip("\r").split("\t", 1) for line in rows.splitlines()[3:])
    return {pair[0]: pair[1] for pair in pairs if len(pair) == 2}


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def setting_fault(plan):
    """What is wrong with the home page or the publisher for the
    manifests, or None."""
    home, publisher = plan.settings["homepage"], plan.settings["publisher"]
    if not re.fullmatch(HOMEPAGE, home):
        return f"the home page is not an https address ending in a slash: {home}"
    # winget's repository lays out a folder for each segment of the
    # identifier, and the table one for the publisher's.
    if "." in segment(publisher):
        return f"the publisher makes more than one segment of a winget identifier: {publisher}"
    return None


def documents(folder, plan):
    """Each manifest's artifact, and what it holds, for the release in
    folder."""
    version, home = plan.version, plan.settings["homepage"]
    publisher = plan.settings["publisher"]
    msi_name, zip_name = plan.path("installer"), plan.path("windows-archive")
    try:
        msi = msi_properties(os.path.join(folder, msi_name))
    except ValueError as error:
        fail(str(error))
    # Windows Installer and winget compare the same three numbers.
    if not re.fullmatch(r"(0|[1-9][0-9]*)(\.(0|[1-9][0-9]*)){2}", version):
        fail(f"the version is not three numbers: {version!r}")
    if msi.get("ProductVersion") != version:
        fail(f"{msi_name} is of version {msi.get('ProductVersion')!r}, not {version}")
    product, upgrade = msi["ProductCode"], msi["UpgradeCode"]
    with open(DESCRIPTION, encoding="utf-8") as file:
        description = " ".join(file.read().split())
    summary = " ".join(plan.settings["summary"].split())
    sums_url = home + tables.name("checksums")
    # Scoop's checkver finds the next version in the zip's name in
    # SHA256SUMS.
    mark = "VERSION"
    zip_pattern = re.escape(tables.name("windows-archive", mark)).replace(
        mark, "([0-9]+\\.[0-9]+\\.[0-9]+)")
    windows_path = PROGRAM.replace("/", "\\")

    head = {"PackageIdentifier": identifier(publisher), "PackageVersion": version}
    version_manifest = head | {
        "DefaultLocale": LOCALE,
        "ManifestType": "version",
        "ManifestVersion": MANIFEST_VERSION,
    }
    # The MSI comes first: where nothing else decides, winget takes the
    # first installer that fits.
    installer_manifest = head | {
        "Installers": [
            {
                "Architecture": "x86",
                "InstallerType": "wix",
                "Scope": "machine",
                "InstallerUrl": home + msi_name,
                "InstallerSha256": sha256(os.path.join(folder, msi_name)).upper(),
                "ProductCode": product,
                "AppsAndFeaturesEntries": [{"ProductCode": product, "UpgradeCode": upgrade}],
            },
            {
                "Architecture": "x86",
                "InstallerType": "zip",
                "NestedInstallerType": "portable",
                "NestedInstallerFiles": [
                    {"RelativeFilePath": f"{top(version)}\\{windows_path}",
                     "PortableCommandAlias": NAME},
                ],
                "InstallerUrl": home + zip_name,
                "InstallerSha256": sha256(os.path.join(folder, zip_name)).upper(),
            },
        ],
        "ManifestType": "installer",
        "ManifestVersion": MANIFEST_VERSION,
    }
    locale_manifest = head | {
        "PackageLocale": LOCALE,
        "Publisher": publisher,
        "PublisherUrl": home,
        "PackageName": NAME,
        "PackageUrl": home,
        "License": LICENSE,
        "ShortDescription": summary,
        "Description": description,
        "Moniker": NAME,
        "Tags": TAGS,
        "ManifestType": "defaultLocale",
        "ManifestVersion": MANIFEST_VERSION,
    }
    # One 32-bit zip for every Windows: at the top level, not under
    # architecture.32bit, where Scoop on 64-bit Windows would find no URL.
    scoop = {
        "version": version,
        "description": summary,
        "homepage": home,
        "license": LICENSE,
        "url": home + zip_name,
        "hash": sha256(os.path.join(folder, zip_name)),
        "extract_dir": top(version),
        "bin": PROGRAM,
        "checkver": {"url": sums_url, "regex": zip_pattern},
        "autoupdate": {
            "url": home + tables.name("windows-archive", "$version"),
            "hash": {"url": sums_url, "regex": "$sha256\\s+$basename\\s"},
            "extract_dir": top("$version"),
        },
    }
    return {"winget-version": version_manifest, "winget-installer": installer_manifest,
            "winget-locale": locale_manifest, "scoop": scoop}


def write(folder, plan):
    """The manifests of the release in folder, written there."""
    fault = setting_fault(plan)
    if fault:
        fail(fault)
    files = {}
    for artifact, document in documents(folder, plan).items():
        path = plan.path(artifact)
        # Held to its schema before anything is written: a publisher that
        # makes no winget identifier (a slash in it, or a dot) names no
        # folder either.
        fault = schema_fault(artifact, document)
        if fault:
            fail(f"{path} would break its schema: {fault}")
        files[path] = (yaml_file(WINGET[artifact], document) if artifact in WINGET
                       else json.dumps(document, indent=4, ensure_ascii=True) + "\n")
    for path in files:
        if os.path.lexists(os.path.join(folder, path)):
            fail(f"{os.path.join(folder, path)} is there already: not overwritten")
    for path, text in sorted(files.items()):
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8", newline="\n") as file:
            file.write(text)
