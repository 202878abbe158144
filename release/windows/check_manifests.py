# SPDX-License-Identifier: MIT
"""The release's own check of its winget and Scoop manifests: faults(),
every fault it finds.

The release's folder, as it is published at the home page, holds the files
that packaging/artifacts names: the Windows zip and installer, SHA256SUMS,
and Scoop's and winget's manifests. The check holds each manifest to its
schema in release/windows/schemas, the rules of winget's and Scoop's
published schemas for the fields that the project writes, and then to the
project's own rules: every URL is under the home page and names a file of
the release; each hash is the SHA-256 of the file it names; the zip holds
the program where the manifests say; the MSI's own codes, version, name
and maker are the ones the manifests give; winget's manifests are where
packaging/artifacts puts them for the publisher (the build's
SALUTATION_PUBLISHER), and nothing else is beside them; Scoop's checkver
and autoupdate, run over this release's SHA256SUMS, find this release.

winget's YAML is read with YAML's safe types, and a key given twice is a
fault. A manifest that breaks its schema is not held to the project's
rules, which read its fields as the schema types them.
"""
import json
import os
import re
import zipfile

import yaml

from .. import tables
from ..output import sha256
from . import layout
from .layout import NAME, PROGRAM, top
from .manifests import LICENSE, LOCALE, MANIFEST_VERSION, MODELINE, WINGET, msi_properties, \
    schema, setting_fault

# Scoop's templates for a hash in a text file (lib/autoupdate.ps1,
# find_hash_in_textfile): they go into the expression as they are, the
# other variables' values escaped.
SCOOP_TEMPLATES = {
    "$md5": "([a-fA-F0-9]{32})",
    "$sha1": "([a-fA-F0-9]{40})",
    "$sha256": "([a-fA-F0-9]{64})",
    "$sha512": "([a-fA-F0-9]{128})",
    "$checksum": "([a-fA-F0-9]{32,128})",
    "$base64": "([a-zA-Z0-9+\\/=]{24,88})",
}


class Faults:
    def __init__(self, release):
        self.release = release
        self.found = []

    def __call__(self, where, message):
        self.found.append(f"{os.path.relpath(where, self.release)}: {message}")


class Loader(yaml.SafeLoader):
    """YAML's safe types, as yaml.safe_load reads them; but a key given
    twice, or given and merged, is a fault, where safe_load keeps the
    last."""

    def construct_mapping(self, node, deep=False):
        mapping = super().construct_mapping(node, deep)
        keys = set()
        for key_node, _ in node.value:
            key = self.construct_object(key_node, deep)
            if key in keys:
                raise yaml.constructor.ConstructorError(None, None, f"{key} a second time",
                                                        key_node.start_mark)
            keys.add(key)
        return mapping


def read_yaml(path):
    """The file's first line, and what its YAML holds; ValueError where it
    is not YAML in UTF-8."""
    with open(path, "rb") as file:
        text = file.read().decode("utf-8")
    try:
        return text.split("\n", 1)[0], yaml.load(text, Loader=Loader)
    except yaml.YAMLError as error:
        mark = getattr(error, "problem_mark", None)
        raise ValueError(f"line {mark.line + 1}: {error.problem}" if mark else str(error))


def schema_faults(artifact, document):
    """Every rule of the artifact's schema that the document breaks, each
    said with where it is broken."""
    faults = []
    for error in schema(artifact).iter_errors(document):
        where = "".join(f"[{step}]" if isinstance(step, int) else f".{step}"
                        for step in error.absolute_path).lstrip(".")
        faults.append(f"{where}: {error.message}" if where else error.message)
    return sorted(faults)


def urls(value):
    if isinstance(value, str):
        if re.match(r"[A-Za-z][A-Za-z0-9+.-]*://", value):
            yield value
    elif isinstance(value, list):
        for item in value:
            yield from urls(item)
    elif isinstance(value, dict):
        for item in value.values():
            yield from urls(item)


class Release:
    def __init__(self, folder, plan):
        self.folder = folder
        self.plan = plan
        self.version = plan.version
        self.home = plan.settings["homepage"]
        self.publisher = plan.settings["publisher"]
        self.zip = plan.path("windows-archive")
        self.msi = plan.path("installer")
        self.top = top(plan.version)
        self.fault = Faults(folder)
        self.zip_names = None

    def file_of(self, url, where, key):
        """The release's file that an address under the home page names, or
        None, having said why."""
        if not url.startswith(self.home):
            self.fault(where, f"{key}: {url} is not under the home page {self.home}")
            return None
        name = url[len(self.home):]
        path = os.path.join(self.folder, *name.split("/"))
        if not name or ".." in name.split("/") or not os.path.isfile(path):
            self.fault(where, f"{key}: {url} names no file of the release")
            return None
        return path

    def check_hash(self, url, digest, where, key):
        path = self.file_of(url, where, key)
        if path and isinstance(digest, str) and sha256(path) != digest.lower():
            self.fault(where, f"{key}: {digest} is not the SHA-256 of {os.path.basename(path)}")

    def check_in_zip(self, member, where, key):
        if self.zip_names is None:
            return
        if member not in self.zip_names:
            self.fault(where, f"{key}: the zip holds no file {member}")

    def read_zip(self):
        path = os.path.join(self.folder, self.zip)
        try:
            with zipfile.ZipFile(path) as archive:
                self.zip_names = {info.filename for info in archive.infolist()
                                  if not info.is_dir()}
        except (OSError, zipfile.BadZipFile) as error:
            self.fault(path, f"cannot be read as a zip: {error}")

    def msi_properties(self, path, where):
        try:
            return msi_properties(path)
        except ValueError as error:
            self.fault(where, str(error))
            return None

    # -- winget ------------------------------------------------------------
    def winget(self):
        paths = {artifact: os.path.join(self.folder, self.plan.path(artifact))
                 for artifact in WINGET}
        # winget's community repository takes a version's folder whole:
        # nothing in winget's tree but the three.
        place = os.path.dirname(paths["winget-version"])
        root = os.path.join(self.folder, os.path.relpath(place, self.folder).split(os.sep)[0])
        for folder, _, names in os.walk(root):
            for name in sorted(names):
                if os.path.join(folder, name) not in paths.values():
                    self.fault(os.path.join(folder, name), "is not where winget looks for the "
                               f"manifests, in {os.path.relpath(place, self.folder)}")
        identifier = layout.identifier(self.publisher)
        manifests = {}
        for artifact, kind in WINGET.items():
            path = paths[artifact]
            if not os.path.isfile(path):
                self.fault(path, "is missing")
                continue
            try:
                first, value = read_yaml(path)
            except ValueError as error:
                self.fault(path, f"is not YAML that winget reads: {error}")
                continue
            modeline = MODELINE.format(kind, MANIFEST_VERSION)
            if first != modeline:
                self.fault(path, f"its first line is not {modeline!r}")
            faults = schema_faults(artifact, value)
            for fault in faults:
                self.fault(path, fault)
            if not faults:
                manifests[kind] = (path, value)
        for kind, (path, value) in manifests.items():
            for key, want in (("PackageIdentifier", identifier), ("PackageVersion", self.version),
                              ("ManifestVersion", MANIFEST_VERSION)):
                if value.get(key) != want:
                    self.fault(path, f"{key}: {value.get(key)!r}, not {want!r}")
            for url in urls(value):
                if not url.startswith(self.home):
                    self.fault(path, f"{url} is not under the home page {self.home}")
        if "version" in manifests and "defaultLocale" in manifests:
            path, value = manifests["version"]
            locale = manifests["defaultLocale"][1].get("PackageLocale")
            if value.get("DefaultLocale") != locale or locale != LOCALE:
                self.fault(path, f"DefaultLocale {value.get('DefaultLocale')!r} is not the "
                           f"locale file's {LOCALE}")
        if "defaultLocale" in manifests:
            self.winget_locale(*manifests["defaultLocale"])
        if "installer" in manifests:
            self.winget_installers(*manifests["installer"],
                                   manifests.get("defaultLocale", (None, None))[1])

    def winget_locale(self, path, value):
        if value.get("Publisher") != self.publisher:
            self.fault(path, f"Publisher: {value.get('Publisher')!r}, not the publisher "
                       f"{self.publisher!r}")
        for key in ("PackageUrl", "PublisherUrl"):
            if value.get(key) != self.home:
                self.fault(path, f"{key}: {value.get(key)!r}, not the home page {self.home}")
        if "LicenseUrl" in value:
            self.file_of(value["LicenseUrl"], path, "LicenseUrl")
        if value.get("License") != LICENSE:
            self.fault(path, f"License: {value.get('License')!r}, not {LICENSE}")

    def winget_installers(self, path, value, locale):
        kinds = {}
        for index, installer in enumerate(value["Installers"]):
            where = f"Installers[{index}]"
            kind = installer.get("InstallerType")
            if kind in kinds:
                self.fault(path, f"{where}: a second {kind} installer")
            kinds[kind] = installer
            if installer.get("Architecture") != "x86":
                self.fault(path, f"{where}.Architecture: not x86, the program's")
            url = installer.get("InstallerUrl", "")
            name = self.msi if kind == "wix" else self.zip
            if url != self.home + name:
                self.fault(path, f"{where}.InstallerUrl: {url!r}, not {self.home + name!r}")
            self.check_hash(url, installer.get("InstallerSha256"), path,
                            f"{where}.InstallerSha256")
            nested = installer.get("NestedInstallerType")
            files = installer.get("NestedInstallerFiles")
            # winget's rules for archives (the 1.12.0 installer manifest's
            # documentation in microsoft/winget-pkgs).
            if kind == "zip" and (nested is None or files is None):
                self.fault(path, f"{where}: a zip needs NestedInstallerType and "
                           "NestedInstallerFiles")
            if kind != "zip" and (nested is not None or files is not None):
                self.fault(path, f"{where}: NestedInstaller fields belong to archives only")
            if kind == "zip":
                self.winget_zip(path, where, nested, files)
            elif kind == "wix":
                self.winget_msi(path, where, installer, locale)
            else:
                self.fault(path, f"{where}.InstallerType: {kind!r}, neither zip nor wix")
        if set(kinds) != {"zip", "wix"}:
            self.fault(path, f"Installers: {sorted(map(str, kinds))}, not the zip and the MSI")

    def winget_zip(self, path, where, nested, files):
        if nested != "portable":
            self.fault(path, f"{where}.NestedInstallerType: {nested!r}, not portable")
        if not isinstance(files, list) or len(files) != 1 or not isinstance(files[0], dict):
            return self.fault(path, f"{where}.NestedInstallerFiles: not the one program")
        entry = files[0]
        relative = entry.get("RelativeFilePath", "")
        member = relative.replace("\\", "/")
        if member != f"{self.top}/{PROGRAM}":
            program = f"{self.top}/{PROGRAM}".replace("/", "\\")
            self.fault(path, f"{where}.NestedInstallerFiles[0].RelativeFilePath: {relative!r}, "
                       f"not the program {program}")
        self.check_in_zip(member, path, f"{where}.NestedInstallerFiles[0].RelativeFilePath")
        if entry.get("PortableCommandAlias") != NAME:
            self.fault(path, f"{where}.NestedInstallerFiles[0].PortableCommandAlias: not {NAME}")

    def winget_msi(self, path, where, installer, locale):
        if installer.get("Scope") != "machine":
            self.fault(path, f"{where}.Scope: {installer.get('Scope')!r}, not machine")
        guid = r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}"
        product = installer.get("ProductCode")
        entries = installer.get("AppsAndFeaturesEntries")
        if not isinstance(entries, list) or len(entries) != 1 or not isinstance(entries[0], dict):
            return self.fault(path, f"{where}.AppsAndFeaturesEntries: not the MSI's one entry")
        upgrade = entries[0].get("UpgradeCode")
        codes = {"ProductCode": product, "UpgradeCode": upgrade}
        for key, code in codes.items():
            if not re.fullmatch(guid, code or ""):
                self.fault(path, f"{where}: {key} {code!r} is not a GUID as MSI writes it, "
                           "{UPPER-CASE-HEX}")
        if entries[0].get("ProductCode") != product:
            self.fault(path, f"{where}.AppsAndFeaturesEntries[0].ProductCode: not the "
                       "installer's ProductCode")
        msi = self.file_of(installer.get("InstallerUrl", ""), path, f"{where}.InstallerUrl")
        properties = msi and self.msi_properties(msi, path)
        if not properties:
            return
        # What winget matches with what the MSI writes in Apps & Features.
        wanted = codes | {"ProductVersion": self.version}
        # The locale manifest's, where its schema took it; where not, its
        # faults are said already.
        if locale:
            wanted |= {"ProductName": locale["PackageName"], "Manufacturer": locale["Publisher"]}
        for key, want in wanted.items():
            if properties.get(key) != want:
                self.fault(path, f"{where}: the MSI's {key} is {properties.get(key)!r}, "
                           f"the manifests say {want!r}")

    # -- Scoop -------------------------------------------------------------
    def scoop(self):
        path = os.path.join(self.folder, self.plan.path("scoop"))

        def no_twice(pairs):
            keys = [key for key, _ in pairs]
            for key in keys:
                if keys.count(key) > 1:
                    raise ValueError(f"{key} a second time")
            return dict(pairs)

        try:
            with open(path, encoding="utf-8") as file:
                value = json.load(file, object_pairs_hook=no_twice)
        except (OSError, ValueError) as error:
            return self.fault(path, f"is not JSON: {error}")
        faults = schema_faults("scoop", value)
        for fault in faults:
            self.fault(path, fault)
        if faults:
            return
        if "architecture" in value:
            self.fault(path, "architecture: the one 32-bit zip is for every Windows, so its "
                       "url belongs at the top, where Scoop on 64-bit Windows finds it")
        for url in urls(value):
            if not url.startswith(self.home):
                self.fault(path, f"{url} is not under the home page {self.home}")
        self.scoop_release(path, value)
        self.scoop_updates(path, value)

    def scoop_release(self, path, value):
        if value.get("version") != self.version:
            self.fault(path, f"version: {value.get('version')!r}, not {self.version}")
        if value.get("homepage") != self.home:
            self.fault(path, f"homepage: {value.get('homepage')!r}, not {self.home}")
        if value.get("license") != LICENSE:
            self.fault(path, f"license: {value.get('license')!r}, not {LICENSE}")
        if not isinstance(value.get("description"), str) or not value["description"].strip():
            self.fault(path, "description: missing or empty")
        url = value.get("url")
        if url != self.home + self.zip:
            self.fault(path, f"url: {url!r}, not {self.home + self.zip!r}")
        if isinstance(url, str):
            self.check_hash(url, value.get("hash"), path, "hash")
        folder, program = value.get("extract_dir"), value.get("bin")
        if isinstance(folder, str) and isinstance(program, str):
            self.check_in_zip(f"{folder}/{program}", path, "extract_dir and bin")
        if program != PROGRAM:
            self.fault(path, f"bin: {program!r}, not {PROGRAM}")

    def scoop_updates(self, path, value):
        """Runs checkver and autoupdate as Scoop would over this release's
        files, as if it were the next release: they must find its version,
        URL, folder and hash. Then again over the same files with the
        version in their names changed, so that a version written into the
        manifest where a variable belongs cannot pass."""
        checkver, auto = value.get("checkver"), value.get("autoupdate")
        if not isinstance(checkver, dict) or not isinstance(auto, dict):
            return self.fault(path, "checkver and autoupdate: missing or not objects")
        probe = "987.654.321"
        probe_zip = tables.name("windows-archive", probe)
        for version, rename in ((self.version, lambda page: page),
                                (probe, lambda page: page.replace(self.zip, probe_zip))):
            want = {key: value.get(key) for key in ("url", "extract_dir")}
            want = {key: item.replace(self.version, version) if isinstance(item, str) else item
                    for key, item in want.items()} | {"version": version,
                                                      "hash": value.get("hash")}
            try:
                found = self.scoop_next(checkver, auto, rename)
            except ScoopFault as fault:
                return self.fault(path, f"{fault} (for a release {version})")
            for key in ("version", "url", "extract_dir", "hash"):
                if found.get(key) != want[key]:
                    return self.fault(path, f"checkver and autoupdate give {key} "
                                      f"{found.get(key)!r}, not {want[key]!r} (for a release "
                                      f"{version})")

    def scoop_next(self, checkver, auto, rename):
        """What Scoop's checkver and autoupdate make of the release's files
        as rename(text) shows them."""
        def page(url, key):
            file = self.file_of(url, self.folder, key)
            if not file:
                raise ScoopFault(f"{key}: {url} names no file of the release under the home page")
            with open(file, encoding="utf-8") as stream:
                return rename(stream.read())

        try:
            match = re.search(checkver.get("regex", ""), page(checkver.get("url", ""),
                                                              "checkver.url"))
        except re.error as error:
            raise ScoopFault(f"checkver.regex: not a regular expression: {error}")
        if not match or not match.re.groups:
            raise ScoopFault("checkver.regex: matches nothing in "
                             f"{tables.name('checksums')}")
        found = {"version": match.group(1)}
        names = {"$version": found["version"]}
        for key in ("url", "extract_dir"):
            if not isinstance(auto.get(key), str):
                raise ScoopFault(f"autoupdate.{key}: missing")
            found[key] = substitute(auto[key], names)
            if unknown_variable(found[key]):
                raise ScoopFault(f"autoupdate.{key}: {unknown_variable(found[key])} unknown")
        extraction = auto.get("hash")
        if not isinstance(extraction, dict):
            raise ScoopFault("autoupdate.hash: not an object")
        url = found["url"]
        names |= {"$url": url, "$baseurl": url.rsplit("/", 1)[0],
                  "$basename": url.rsplit("/", 1)[-1]}
        hash_url = substitute(extraction.get("url", ""), names)
        if unknown_variable(hash_url):
            raise ScoopFault(f"autoupdate.hash.url: {unknown_variable(hash_url)} unknown")
        # As Scoop does it: the templates as expressions, then the values
        # escaped.
        pattern = substitute(substitute(extraction.get("regex", ""), SCOOP_TEMPLATES), names,
                             escape=True)
        if not pattern or unknown_variable(pattern):
            raise ScoopFault(f"autoupdate.hash.regex: {pattern!r} is not one this check can run")
        try:
            match = re.search(pattern, page(hash_url, "autoupdate.hash.url"))
        except re.error as error:
            raise ScoopFault(f"autoupdate.hash.regex: {error}")
        found["hash"] = match.group(1) if match and match.re.groups else None
        return found


class ScoopFault(Exception):
    pass


def substitute(template, names, escape=False):
    """Scoop's variables replaced by their values, the longest names first."""
    for name in sorted(names, key=len, reverse=True):
        template = template.replace(name, re.escape(names[name]) if escape else names[name])
    return template


def unknown_variable(text):
    """A Scoop variable that this check cannot give a value, or None."""
    match = re.search(r"\$[A-Za-z]\w*", text)
    return match and match.group(0)


def faults(folder, plan):
    """Every fault of the manifests of the release in folder, by its plan:
    each said with the file's path in the release."""
    fault = setting_fault(plan)
    if fault:
        return [fault]
    release = Release(os.path.abspath(folder), plan)
    release.read_zip()
    release.winget()
    release.scoop()
    return release.fault.found
