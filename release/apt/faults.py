# SPDX-License-Identifier: MIT
"""What is wrong with a release's APT repository, read against its plan:
it holds exactly the files the plan makes it hold, signatures where the
plan has a key and none where it has not; each architecture's list names
its .deb and the packages for every architecture (the keyring's), alone,
in the pool, each with the package's sum, which is the sum of the
release's own file, and comes compressed twice, the same; those for every
architecture have a list of their own, binary-all, which the Release names
and says that apt need not read; the Release names every list with its
sum; and the keyring package holds the keyring the release publishes."""
import gzip
import io
import lzma
import os
import subprocess
import tarfile

from debian import deb822

from .. import output, tables
from .keyring import KEYRING
from .repository import COMPRESSED, SIGNATURES, list_path

OPENERS = {".gz": gzip.open, ".xz": lzma.open}


def lists(plan):
    """Each list's architecture, with the release's packages it names."""
    shared = plan.paths("keyring-package")
    named = {arch: [plan.path("deb", arch)] + shared for arch in plan.arches("deb")}
    if shared:
        named["all"] = shared
    return named


def wanted_files(plan):
    """Every file of the repository, by its path in it."""
    apt, suite, pool = (plan.path(name) for name in ("apt", "apt-suite", "apt-pool"))
    suite = os.path.relpath(suite, apt)
    pool = os.path.relpath(pool, apt)
    files = {os.path.join(pool, os.path.basename(package))
             for package in plan.paths("deb") + plan.paths("keyring-package")}
    files |= {os.path.join(suite, list_path(arch)) + ending for arch in lists(plan)
              for ending in [""] + [ending for ending, _ in COMPRESSED]}
    files |= {os.path.join(suite, name) for name in ["Release"]
              + (list(SIGNATURES) if plan.key else [])}
    return files


def list_faults(folder, plan):
    faults = []
    apt, suite, pool = (plan.path(name) for name in ("apt", "apt-suite", "apt-pool"))
    for arch, packages in lists(plan).items():
        where = os.path.join(suite, list_path(arch))
        listed = os.path.join(folder, where)
        if not os.path.isfile(listed):
            faults.append(f"the APT repository has no list for {arch}")
            continue
        with open(listed, "rb") as file:
            text = file.read()
        for ending, opener in OPENERS.items():
            if os.path.isfile(listed + ending):
                with opener(listed + ending) as file:
                    if file.read() != text:
                        faults.append(f"{where}{ending} is not {where} compressed")
        stanzas = list(deb822.Packages.iter_paragraphs(io.StringIO(text.decode()),
                                                         use_apt_pkg=False))
        names = [stanza.get("Filename") for stanza in stanzas]
        wanted = {os.path.join(os.path.relpath(pool, apt), os.path.basename(package)): package
                  for package in packages}
        if sorted(names, key=str) != sorted(wanted):
            faults.append(f"{where} names {names}, not {sorted(wanted)}")
            continue
        for stanza in stanzas:
            name, package = stanza["Filename"], wanted[stanza["Filename"]]
            pooled = os.path.join(folder, apt, name)
            released = output.sha256(os.path.join(folder, package))
            if not os.path.isfile(pooled):
                faults.append(f"{where} names {name}, which the repository lacks")
            elif not stanza.get("SHA256") == output.sha256(pooled) == released:
                faults.append(f"{where} gives {name} the sum {stanza.get('SHA256')}, and it is"
                              f" {output.sha256(pooled)}; the release's {package} is {released}")
    return faults


def release_faults(folder, plan):
    suite = plan.path("apt-suite")
    where = os.path.join(suite, "Release")
    if not os.path.isfile(os.path.join(folder, where)):
        return ["the APT repository has no Release"]
    with open(os.path.join(folder, where), encoding="utf-8") as file:
        fields = deb822.Release(file)
    faults = []
    said = fields.get("Architectures", "").split()
    if sorted(said) != sorted(lists(plan)):
        faults.append(f"{where} names the architectures {said}, not {sorted(lists(plan))}")
    if plan.has("keyring-package") and fields.get("No-Support-for-Architecture-all") != "Packages":
        faults.append(f"{where} does not say that each architecture's list holds the packages"
                      " for every one: apt would read them twice")
    sums = {entry["name"]: entry["sha256"] for entry in fields.get("SHA256", [])}
    listed = {list_path(arch) + ending for arch in lists(plan)
              for ending in [""] + [ending for ending, _ in COMPRESSED]}
    faults += output.differences(f"{where}'s SHA256", set(sums), listed)
    for name in sorted(set(sums) & listed):
        path = os.path.join(folder, suite, name)
        if os.path.isfile(path) and sums[name] != output.sha256(path):
            faults.append(f"{where} gives {name} the sum {sums[name]}, and it is"
                          f" {output.sha256(path)}")
    return faults


def keyring_faults(folder, plan):
    """The keyring package is the table's, at the release's version, and
    holds the keyring that the release publishes."""
    if not plan.has("keyring-package"):
        return []
    name = plan.path("keyring-package")
    package = os.path.join(folder, name)
    said = subprocess.run(["dpkg-deb", "-f", package, "Package", "Version"], capture_output=True,
                          text=True, check=True).stdout.split()
    faults = []
    wanted = [f"Package: {tables.package('keyring-package')}", f"Version: {plan.version}"]
    if " ".join(said) != " ".join(wanted):
        faults.append(f"{name} says '{' '.join(said)}', not '{' '.join(wanted)}'")
    files = subprocess.run(["dpkg-deb", "--fsys-tarfile", package], capture_output=True,
                           check=True).stdout
    with tarfile.open(fileobj=io.BytesIO(files)) as archive:
        try:
            held = archive.extractfile(f".{KEYRING}").read()
        except KeyError:
            return faults + [f"{name} holds no {KEYRING}"]
    if not plan.has("keyring"):
        return faults
    with open(os.path.join(folder, plan.path("keyring")), "rb") as file:
        if held != file.read():
            faults.append(f"{name}'s {KEYRING} is not the release's {plan.path('keyring')}")
    return faults


def faults(folder, plan):
    """Every fault of the APT repository of the release in folder, and of
    its keyring package, as the plan would have them."""
    if not plan.has("apt"):
        if os.path.exists(os.path.join(folder, tables.name("apt"))):
            return [f"{tables.name('apt')}/ is there, and the plan has no APT repository"]
        return []
    apt = os.path.join(folder, plan.path("apt"))
    found = set(output.files(apt)) if os.path.isdir(apt) else set()
    found_faults = output.differences(f"{plan.path('apt')}/", found, wanted_files(plan))
    try:
        return (found_faults + list_faults(folder, plan) + release_faults(folder, plan)
                + keyring_faults(folder, plan))
    except (OSError, UnicodeError, EOFError, lzma.LZMAError, tarfile.TarError,
            subprocess.CalledProcessError) as error:
        return found_faults + [f"the APT repository cannot be read: {error!r}"]
