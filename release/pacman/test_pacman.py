# SPDX-License-Identifier: MIT
"""The pacman channel's checks and proofs.

Checked, offline: the repository of each architecture holds its package,
its database and its list of files, each signed by the published key and
by no other, and the database names the release's package with its sum;
the AUR's .SRCINFO fetches each architecture's archive with its sum, and
is what makepkg makes of the PKGBUILD beside it. Each way that check can
find a fault, it finds.

Proved, with pacman, as root: the repository as a user meets it, by the
README's own lines: the key fetched to the README's path, added to
pacman's keyring and signed locally, and the README's lines for
pacman.conf as they stand, but for the scheme, host and port of each
address, turned to a server on 127.0.0.1 that serves the release as its
home page would. The README's install installs it, pacman -Qkk finds it
whole, and it runs; pacman -Syu takes a higher version from a site of its
own, and pacman -R takes it away, leaving nothing behind. A repository
tampered with is refused with pacman's own reason, and nothing is
installed. Each case has a root of its own, where pacman keeps
everything: its settings, keyring, hooks, database, cache and log, as
--root moves none of them. An unsigned release is signed for the proof by
a throwaway key, which stands for the builder's. The AUR's PKGBUILD builds
with makepkg from the release's archives, and its package installs with
pacman -U, and runs; an archive changed on the server fails makepkg's
check of its sum. And each site of the key change's rehearsal has its
repository signed by its first key alone."""
import dataclasses
import glob
import io
import os
import re
import shutil
import subprocess
import tarfile
import time
import urllib.request

import pytest

from .. import lock, openpgp, pipeline, proof, tables
from . import PACKED, RUN_MAKEPKG, SIGNATURE, copy, faults, printsrcinfo, repository_files
from .contents import read
from ..run import Failed

NATIVE = tables.native()
ARCH = tables.architecture(NATIVE)["pacman"]
PACKAGE = tables.package("pacman-package")
AUR_PACKAGE = tables.package("aur-pkgbuild")
PROGRAM = tables.installed("program", "pacman")
# The artifacts of a site that serves the pacman repository alone, with
# the key that signs it.
SERVED = ["pacman-package", "pacman", "pacman-repository", "pacman-database", "pacman-files",
          "key"]
# pacman says its reasons in English here, and a server on loopback is
# reached with no proxy between.
ENVIRONMENT = {key: value for key, value in os.environ.items()
               if key.lower() not in ("http_proxy", "https_proxy", "all_proxy")}
ENVIRONMENT.update(LC_ALL="C")


def step(*command):
    """Runs a step that must succeed; what it said is shown where it
    fails."""
    ran = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                         env=ENVIRONMENT)
    assert ran.returncode == 0, \
        f"{' '.join(map(str, command))} failed:\n{ran.stdout}{ran.stderr}"
    return ran.stdout


def this_machine(plan):
    """This machine's pacman package in the release, by its path there."""
    assert ARCH, f"pacman names no architecture {NATIVE}, this machine's"
    assert plan.has("pacman-package") and NATIVE in plan.arches("pacman-package"), \
        f"the release holds no pacman package for {NATIVE}, this machine's"
    return plan.path("pacman-package", NATIVE)


def holds_none(release, plan):
    """A release that holds no pacman package holds nothing else of the
    channel's either."""
    held = []
    for artifact, row in tables.ARTIFACTS.items():
        if row["channel"] == "pacman":
            held += glob.glob(os.path.join(release, tables.name(artifact, plan.version, "*")))
    assert not held, f"the release holds no pacman package, but holds {held}"


def pkginfo(path, field):
    """What the pacman package's .PKGINFO says of the field."""
    return read(path).field(field)


def signed_files(plan, artifact):
    """Each file of the repositories that is the artifact, the package or a
    database, by both its names, by its path in the release."""
    for arch in plan.arches("pacman-repository"):
        path = plan.path(artifact, arch)
        if artifact == "pacman-package":
            yield os.path.join(plan.path("pacman-repository", arch), os.path.basename(path))
        else:
            yield from (path, path + PACKED)


def edited(path, pattern, replacement):
    """The text file with what the regular expression finds replaced, which
    must change it."""
    with open(path, encoding="utf-8") as file:
        text = file.read()
    changed = re.sub(pattern, replacement, text, flags=re.MULTILINE)
    assert changed != text, f"{path}: nothing like /{pattern}/ to change"
    with open(path, "w", encoding="utf-8") as file:
        file.write(changed)


def rewritten(path, change, both=True):
    """The database at path with its entries' descs changed by change, a
    list of (name, text) made from another, packed again; under both its
    names, where both."""
    with tarfile.open(path) as archive:
        entries = [(member.name, archive.extractfile(member).read().decode())
                   for member in archive if member.name.endswith("/desc")]
    changed = change(entries)
    assert changed != entries, f"{path}: its entries are as they were"
    packed = io.BytesIO()
    with tarfile.open(fileobj=packed, mode="w:gz") as archive:
        for name, text in changed:
            data = text.encode()
            member = tarfile.TarInfo(name)
            member.size = len(data)
            archive.addfile(member, io.BytesIO(data))
    for each in (path, path + PACKED) if both else (path,):
        with open(each, "wb") as file:
            file.write(packed.getvalue())


def field_changed(name, value):
    """A change of each entry's field name to value."""
    return lambda entries: [(entry, re.sub(rf"(?m)^(%{name}%\n).*$", rf"\g<1>{value}", text))
                            for entry, text in entries]


def first(plan, artifact):
    """The artifact's path for the first architecture of the repository."""
    return plan.path(artifact, plan.arches("pacman-repository")[0])


def first_arch(plan):
    """pacman's name of the first architecture of the repository."""
    return tables.architecture(plan.arches("pacman-repository")[0])["pacman"]


def pooled(plan):
    return os.path.join(first(plan, "pacman-repository"),
                        os.path.basename(first(plan, "pacman-package")))


def archive_of(plan):
    """The archive that the first architecture's AUR source is."""
    return plan.path("linux-archive", plan.arches("pacman-repository")[0])


def srcinfo(folder, plan):
    return os.path.join(folder, plan.path("aur-srcinfo"))


def at(folder, path):
    return os.path.join(folder, path)


def replaced(folder, path, by):
    shutil.copyfile(at(folder, by), at(folder, path))


def linked(folder, path):
    os.remove(at(folder, path))
    os.symlink(os.path.basename(path) + PACKED, at(folder, path))


def added(folder, path):
    with open(at(folder, path), "w", encoding="utf-8") as file:
        file.write("not of the release\n")


def toggled(folder, path, plan):
    """The signature at path removed, where the release is signed; else one
    there."""
    if plan.key:
        os.remove(at(folder, path))
    else:
        added(folder, path)


def garbled(folder, path):
    for each in (path, path + PACKED):
        with open(at(folder, each), "wb") as file:
            file.write(b"not a database\n")


def second_entry(entries):
    """A second entry, of another package's file."""
    name, text = entries[0]
    return entries + [(name.replace("/", "-again/", 1),
                       re.sub(r"(?m)^(%FILENAME%\n)", r"\1another-", text))]


# Each way that the offline check finds a fault: what is changed in a copy
# of the release, and the fault it must find. A change returns the plan
# that the copy is checked by, where it changes that too.
MUTATIONS = {
    "database-not-its-archive": (
        lambda folder, plan: replaced(folder, first(plan, "pacman-database"),
                                      first(plan, "pacman-files")),
        r"\.db is not \S+\.db\.tar\.gz$"),
    "files-not-its-archive": (
        lambda folder, plan: replaced(folder, first(plan, "pacman-files"),
                                      first(plan, "pacman-database")),
        r"\.files is not \S+\.files\.tar\.gz$"),
    "database-a-link": (
        lambda folder, plan: linked(folder, first(plan, "pacman-database")),
        r"\.db is not a file$"),
    "database-names-another": (
        lambda folder, plan: rewritten(at(folder, first(plan, "pacman-database")),
                                       field_changed("FILENAME", "another.pkg.tar.zst")),
        r"\.db names \['another\.pkg\.tar\.zst'\], not \["),
    "database-names-two": (
        lambda folder, plan: rewritten(at(folder, first(plan, "pacman-database")),
                                       second_entry),
        r"\.db names \['[^']+', 'another-[^']+'\], not \["),
    "database-gives-another-sum": (
        lambda folder, plan: rewritten(at(folder, first(plan, "pacman-database")),
                                       field_changed("SHA256SUM", "0" * 64)),
        r"\.db gives \S+ the sum 0{64}, and it is"),
    "database-unreadable": (
        lambda folder, plan: garbled(folder, first(plan, "pacman-database")),
        r"^a repository cannot be read: "),
    "package-changed-in-repository": (
        lambda folder, plan: proof.tamper(at(folder, pooled(plan))),
        r"\.db gives \S+ the sum [0-9a-f]{64}, and it is [0-9a-f]{64}; the release's"),
    "package-changed-in-release": (
        lambda folder, plan: proof.tamper(at(folder, first(plan, "pacman-package"))),
        r"\.db gives \S+ the sum [0-9a-f]{64}, and it is [0-9a-f]{64}; the release's"),
    "package-missing": (
        lambda folder, plan: os.remove(at(folder, pooled(plan))),
        r" lacks \['\S+\.pkg\.tar\.zst'\]$"),
    "signature-missing-or-more": (
        lambda folder, plan: toggled(folder, first(plan, "pacman-database") + SIGNATURE, plan),
        r" (lacks \['\S+\.db\.sig'\]|holds \['\S+\.db\.sig'\], which it should not)$"),
    "signed-otherwise": (
        lambda folder, plan: plan.but(key=not plan.key),
        r" (lacks|holds) \[('\S+\.sig', )*'\S+\.sig'\]"),
    "repository-extra-file": (
        lambda folder, plan: added(folder, at(first(plan, "pacman-repository"), "extra")),
        r" holds \['\S+/extra'\], which it should not$"),
    "repository-missing": (
        lambda folder, plan: shutil.rmtree(at(folder, first(plan, "pacman-repository"))),
        r"^the pacman repository has no folder "),
    "repositories-extra-folder": (
        lambda folder, plan: os.mkdir(at(folder, at(plan.path("pacman"), "extra"))),
        r" holds \['\S+/extra'\], which it should not$"),
    "aur-arch-extra": (
        lambda folder, plan: edited(srcinfo(folder, plan), r"^(\tarch = .*)$",
                                    "\\1\n\\tarch = another"),
        r"'s arch holds \['another'\], which it should not$"),
    "aur-arch-lacks": (
        lambda folder, plan: edited(srcinfo(folder, plan), rf"^\tarch = {first_arch(plan)}\n", ""),
        r"'s arch lacks \['\w+'\]$"),
    "aur-source-another-file": (
        lambda folder, plan: edited(srcinfo(folder, plan),
                                    rf"/{re.escape(archive_of(plan))}$", "/another.tar.gz"),
        r" fetches \['\S+/another\.tar\.gz'\] for \w+, not the release's "),
    "aur-source-another-host": (
        lambda folder, plan: edited(srcinfo(folder, plan), r"(source_\w+ = )https?://[^/]+",
                                    r"\1https://another.example"),
        r" fetches \['https://another\.example/\S+'\] for \w+, not the release's "),
    "aur-sum-another": (
        lambda folder, plan: edited(srcinfo(folder, plan), r"^(\tsha256sums_\w+ = ).*$",
                                    r"\g<1>" + "0" * 64),
        r" gives \S+ the sum \['0{64}'\], and it is [0-9a-f]{64}$"),
    "aur-archive-changed": (
        lambda folder, plan: proof.tamper(at(folder, archive_of(plan))),
        r" gives \S+ the sum \['[0-9a-f]{64}'\], and it is [0-9a-f]{64}$"),
    "aur-srcinfo-missing": (
        lambda folder, plan: os.remove(srcinfo(folder, plan)),
        r"^a repository cannot be read: "),
}


def channel_copy(release, plan, folder):
    """A copy of what the channel's check reads of the release: the
    channel's files, and the archives that the AUR fetches."""
    artifacts = plan.artifacts(channel="pacman") + ["linux-archive"]
    for top in sorted({path.split("/")[0] for artifact in artifacts
                       for path in plan.paths(artifact)}):
        source = os.path.join(release, top)
        if os.path.isdir(source):
            shutil.copytree(source, os.path.join(folder, top), symlinks=True)
        else:
            shutil.copy2(source, folder)


@pytest.mark.check
def test_check(release, plan, say):
    found = faults(release, plan)
    assert not found, "\n".join(found)
    if not plan.has("pacman-package"):
        holds_none(release, plan)
    say(f"{len(plan.arches('pacman-repository'))} repositories, each naming its package with its"
        " sum, and the AUR's .SRCINFO each archive with its sum")


@pytest.mark.check
@pytest.mark.parametrize("mutation", MUTATIONS)
def test_check_finds(release, plan, folder, mutation):
    if not plan.has("pacman-package"):
        return holds_none(release, plan)
    channel_copy(release, plan, folder)
    assert not faults(folder, plan), "the copy of the release has faults before it is changed"
    change, pattern = MUTATIONS[mutation]
    found = faults(folder, change(folder, plan) or plan)
    assert any(re.search(pattern, fault) for fault in found), \
        f"{mutation}: no fault like /{pattern}/, but {found}"


@pytest.mark.check
@pytest.mark.parametrize("artifact", ["pacman-package", "pacman-database", "pacman-files"])
def test_signed(release, plan, folder, keys, artifact, say):
    """Each file that is the artifact, signed by the published key, with a
    binary signature, as pacman reads it, and a signature of it by another
    key refused; none in an unsigned release."""
    if not plan.has("pacman-package"):
        return holds_none(release, plan)
    files = list(signed_files(plan, artifact))
    if not plan.key:
        signatures = sorted(os.path.relpath(path, release) for path in glob.glob(
            os.path.join(release, plan.path("pacman"), "**", f"*{SIGNATURE}"), recursive=True))
        assert not signatures, f"an unsigned release holds signatures in pacman/: {signatures}"
        return say(f"unsigned: no signature of the {len(files)} files that are the {artifact}")
    keyring = os.path.join(release, plan.path("keyring"))
    for path in files:
        with open(os.path.join(release, path + SIGNATURE), "rb") as file:
            assert not file.read().startswith(b"-----BEGIN"), \
                f"{path}{SIGNATURE} is in ASCII armour, which pacman does not read"
        ran = subprocess.run(["sqv", "--keyring", keyring, os.path.join(release, path + SIGNATURE),
                              os.path.join(release, path)], capture_output=True)
        assert ran.returncode == 0, \
            f"sqv: {path}{SIGNATURE} is not a good signature of {path} by the published key"
    other = os.path.join(folder, os.path.basename(files[0]))
    shutil.copyfile(os.path.join(release, files[0]), other)
    keys("salutation other").signer.alone().detached(other, armor=False)
    ran = subprocess.run(["sqv", "--keyring", keyring, other + SIGNATURE, other],
                         capture_output=True)
    assert ran.returncode != 0, f"sqv takes a signature of {files[0]} by another key"
    say(f"{len(files)} files that are the {artifact}: signed by the published key, and not by"
        " another")


@pytest.mark.check
def test_srcinfo(release, plan, folder):
    """.SRCINFO is what makepkg --printsrcinfo makes of the PKGBUILD."""
    if not plan.has("pacman-package"):
        return holds_none(release, plan)
    arch = tables.architecture(plan.arches("pacman-package")[0])["pacman"]
    try:
        made = printsrcinfo(arch, os.path.dirname(os.path.join(release, plan.path("aur-pkgbuild"))),
                            folder)
    except Failed as failure:
        pytest.fail(f"makepkg --printsrcinfo fails on the AUR's PKGBUILD: {failure}")
    with open(os.path.join(release, plan.path("aur-srcinfo")), encoding="utf-8") as file:
        assert file.read() == made, f"{plan.path('aur-srcinfo')} is not what makepkg" \
            " --printsrcinfo makes of the PKGBUILD beside it"


@dataclasses.dataclass
class Instructions:
    """What the README has a user do, as it says it."""
    key_file: str
    key_url: str
    install: list
    # The repository's name, and its lines for pacman.conf.
    name: str
    repository: str

    @classmethod
    def of(cls, readme):
        repository = os.path.splitext(os.path.basename(
            tables.name("pacman-database", arch=NATIVE)))[0]
        key = readme.match(r"^ *curl .* -o (/[^ ]+\.asc) (https?://[^ ]+)$")
        added = readme.match(r"^ *pacman-key --add ([^ ]+)$")[1]
        assert added == key[1], \
            f"the README adds {added} to pacman's keyring, not the key it fetched, {key[1]}"
        readme.match(r"^ *pacman-key --lsign-key <fingerprint>$")
        install = readme.match(rf"^ *pacman (-S[a-z]* {re.escape(PACKAGE)})$")[1].split()
        lines = readme.block(rf"^ *\[{re.escape(repository)}\]$")
        assert "Server = " in lines, \
            f"the README has no [{repository}] lines for pacman.conf with a Server"
        return cls(key[1], key[2], install, repository, lines)


def fetch(url, path):
    """The file at url, as curl -fsSL fetches it, with no proxy."""
    opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
    try:
        with opener.open(url) as answer:
            data = answer.read()
    except OSError as error:
        pytest.fail(f"cannot fetch {url}: {error}")
    with open(path, "wb") as file:
        file.write(data)


class Root:
    """A root of pacman's, knowing nothing, with pacman's own settings:
    Arch's defaults, and whatever repository it is told to use."""

    OWN = ("etc/pacman.conf", "etc/pacman.d", "var/lib/pacman", "var/cache/pacman",
           "var/log/pacman.log")

    def __init__(self, path, instructions):
        self.path, self.instructions = path, instructions
        self.keyring = self.at("etc/pacman.d/gnupg")
        for folder in ("etc/pacman.d/gnupg", "etc/pacman.d/hooks", "var/lib/pacman",
                       "var/cache/pacman/pkg", "var/log",
                       os.path.dirname(instructions.key_file)):
            os.makedirs(self.at(folder), exist_ok=True)
        self.configure("")
        step("pacman-key", "--gpgdir", self.keyring, "--init")

    def at(self, path):
        return os.path.join(self.path, path.lstrip("/"))

    def configure(self, repository):
        with open(self.at("etc/pacman.conf"), "w", encoding="utf-8") as file:
            file.write("\n".join(["[options]", f"Architecture = {ARCH}",
                                  "SigLevel = Required DatabaseOptional",
                                  "LocalFileSigLevel = Optional", "", repository]) + "\n")

    def use(self, site):
        """Its one repository, the site's, served anew, as the README adds
        it: its key fetched, added and signed locally, each of its keys by
        its fingerprint, as the home page shows them."""
        site.serve()
        self.configure(site.local(self.instructions.repository))
        key = self.at(self.instructions.key_file)
        fetch(site.local(self.instructions.key_url), key)
        step("pacman-key", "--gpgdir", self.keyring, "--add", key)
        for fingerprint in openpgp.fingerprints(key):
            step("pacman-key", "--gpgdir", self.keyring, "--lsign-key", fingerprint)
        return self

    def pacman(self, *arguments):
        return ["pacman", "--noconfirm", "--config", self.at("etc/pacman.conf"),
                "--root", self.path, "--dbpath", self.at("var/lib/pacman"),
                "--gpgdir", self.keyring, "--hookdir", self.at("etc/pacman.d/hooks"),
                "--cachedir", self.at("var/cache/pacman/pkg"),
                "--logfile", self.at("var/log/pacman.log"), *arguments]

    def installed(self, name=PACKAGE):
        """The version of the package installed, or "": pacman reads the
        repository's database first, and may say what it finds wrong with
        it before it answers."""
        said = subprocess.run(self.pacman("-Q", name), capture_output=True, text=True,
                              env=ENVIRONMENT).stdout
        versions = [line.split()[1] for line in said.splitlines() if line.split()[:1] == [name]]
        return versions[0] if versions else ""

    def outside(self):
        """Every path in the root but pacman's own, and the key fetched."""
        own = {self.at(path) for path in self.OWN + (self.instructions.key_file,)}
        found = []
        for top, folders, files in os.walk(self.path):
            folders[:] = [name for name in folders if os.path.join(top, name) not in own]
            found += [os.path.relpath(os.path.join(top, name), self.path)
                      for name in folders + files if os.path.join(top, name) not in own]
        return sorted(found)

    def holds_nothing(self, what):
        assert not os.path.lexists(self.at(PROGRAM)) and not self.installed(), \
            f"{what}: something was installed"


@pytest.fixture
def roots(root, folder):
    """roots(): a new root of pacman's; each keyring's agents stopped at
    the end, and none left running."""
    made = []

    def making(instructions):
        made.append(Root(root(), instructions))
        return made[-1]
    yield making
    for each in made:
        lock.stop_agents(each.path)
    for _ in range(50):
        left = lock.agents_on(folder)
        if not left:
            break
        time.sleep(0.1)
    assert not left, f"gpg-agents left running on pacman's keyrings, processes {left}"


def published(home, plan, signer, work, place):
    """At home, the pacman repository of a release of plan, this machine's
    alone, signed by signer, and the key that signs it: the package that
    place(into) puts in the Release into, published as the release
    publishes its own."""
    os.makedirs(work)
    into = pipeline.Release(tables.TOP, home, work, plan.but(
        targets=[NATIVE], key=True, certificate=False, checkout=False, only=SERVED), signer)
    place(into)
    pipeline.run_stages(into, ["publish"], only=["pacman", "checksums"])
    return into


def release_site(site, release, plan, keys, work):
    """A site serving the release's pacman repository and its key, as its
    home page would: signed by a throwaway key, standing for the
    builder's, where the release is unsigned."""
    package = this_machine(plan)
    served = site("release", pkginfo(os.path.join(release, package), "url"))
    if plan.key:
        shutil.copytree(os.path.join(release, plan.path("pacman")),
                        os.path.join(served.home, plan.path("pacman")))
        shutil.copy(os.path.join(release, plan.path("key")), served.home)
    else:
        published(served.home, plan, keys("salutation builder").signer, os.path.join(work, "b"),
                  lambda into: shutil.copy(os.path.join(release, package), into.folder))
    return served


@pytest.fixture
def instructions(readme):
    return Instructions.of(readme)


@pytest.mark.prove
def test_install_upgrade_remove(release, plan, site, roots, keys, folder, instructions, say):
    package = os.path.join(release, this_machine(plan))
    version = pkginfo(package, "pkgver")
    served = release_site(site, release, plan, keys, folder)
    fresh = roots(instructions).use(served)
    before = fresh.outside()
    step(*fresh.pacman(*instructions.install))
    assert fresh.installed() == version, \
        f"installed version '{fresh.installed()}', not the release's {version}"
    step(*fresh.pacman("-Qkk", PACKAGE))
    proof.writes_its_line(fresh.at(PROGRAM))
    say(f"installed {version}, found it whole with pacman -Qkk, and ran it, as the README says")

    # A copy of the package at a higher version, in a repository of its own,
    # signed by a throwaway key, on a site of its own.
    higher = site("higher", pkginfo(package, "url"))
    upgrade = published(higher.home, plan.but(version=f"{plan.version}.1"),
                        keys("salutation upgrade").signer, os.path.join(folder, "h"),
                        lambda into: copy(release, plan, into))
    wanted = f"{upgrade.plan.version}-1"
    fresh.use(higher)
    step(*fresh.pacman("-Syu"))
    assert fresh.installed() == wanted, f"pacman -Syu did not take {wanted}"
    step(*fresh.pacman("-Qkk", PACKAGE))
    proof.writes_its_line(fresh.at(PROGRAM))
    say(f"upgraded to {wanted}, found it whole, and ran it")

    step(*fresh.pacman("-R", PACKAGE))
    after = fresh.outside()
    assert not fresh.installed() and after == before, "pacman -R left behind: " \
        f"{sorted(set(after) - set(before))}, and took {sorted(set(before) - set(after))}"
    say("removed, leaving nothing behind")


def changed_package(home, plan, keys):
    proof.tamper(os.path.join(home, plan.path("pacman-repository", NATIVE),
                              os.path.basename(plan.path("pacman-package", NATIVE))))


def changed_database(home, plan, keys):
    rewritten(os.path.join(home, plan.path("pacman-database", NATIVE)),
              field_changed("DESC", "not what was released"), both=False)


def database_signed_by_another(home, plan, keys):
    keys("salutation other").signer.alone().detached(
        os.path.join(home, plan.path("pacman-database", NATIVE)), armor=False)


def database_unsigned(home, plan, keys):
    os.remove(os.path.join(home, plan.path("pacman-database", NATIVE)) + SIGNATURE)


# The repository tampered with, as a mirror that meant harm would change
# it: what is changed, and pacman's refusal; {package}, {database} and
# {repository} stand for the names of this machine's package, of its
# database and of the repository, each as a regular expression.
TAMPERINGS = {
    "a changed package": (
        changed_package,
        r"{package} is corrupted \(invalid or corrupted package \(PGP signature\)\)"),
    "a changed database": (
        changed_database, r'{repository}: signature from ".*" is invalid'),
    "a database signed by another key": (
        database_signed_by_another,
        r'{repository}: (key ".*" is unknown|signature from ".*" is unknown trust)'),
    "a database with no signature": (
        database_unsigned, r"failed retrieving file '{database}" + re.escape(SIGNATURE) + "'"),
}


@pytest.mark.prove
@pytest.mark.parametrize("what", TAMPERINGS)
def test_tampered(release, plan, site, roots, keys, folder, instructions, what, say):
    served = release_site(site, release, plan, keys, folder)
    change, pattern = TAMPERINGS[what]
    change(served.home, plan, keys)
    names = {"package": os.path.basename(this_machine(plan)),
             "database": os.path.basename(plan.path("pacman-database", NATIVE)),
             "repository": instructions.name}
    fresh = roots(instructions).use(served)
    proof.refused(what, pattern.format(**{key: re.escape(value) for key, value in names.items()}),
                  fresh.pacman(*instructions.install), say,
                  nothing=lambda: fresh.holds_nothing(what), env=ENVIRONMENT)


def aur_source(release, plan, site, name, folder, change=None):
    """The AUR's PKGBUILD, in a folder of its own, its addresses turned to
    a site, served, of the release's archives, as its home page serves
    them: each changed by change, where given."""
    served = site(name)
    for path in plan.paths("linux-archive"):
        shutil.copy(os.path.join(release, path), served.home)
    if change:
        change(served.home)
    served.serve()
    source = os.path.join(folder, name)
    os.makedirs(os.path.join(source, "made"))
    with open(os.path.join(release, plan.path("aur-pkgbuild")), encoding="utf-8") as file:
        text = served.local(file.read())
    with open(os.path.join(source, os.path.basename(plan.path("aur-pkgbuild"))), "w",
              encoding="utf-8") as file:
        file.write(text)
    return source


@pytest.mark.prove
def test_aur_builds(release, plan, site, roots, folder, instructions, say):
    version = pkginfo(os.path.join(release, this_machine(plan)), "pkgver")
    source = aur_source(release, plan, site, "aur", folder)
    made = os.path.join(source, "made")
    step(RUN_MAKEPKG, ARCH, source, made, "--nodeps")
    packages = glob.glob(os.path.join(made, "*.pkg.tar.zst"))
    assert len(packages) == 1, f"makepkg made not one package, but {packages}"
    fresh = roots(instructions)
    step(*fresh.pacman("-U", packages[0]))
    assert fresh.installed(AUR_PACKAGE) == version, \
        f"pacman -U did not install {AUR_PACKAGE} {version}"
    step(*fresh.pacman("-Qkk", AUR_PACKAGE))
    proof.writes_its_line(fresh.at(PROGRAM))
    say(f"the AUR's PKGBUILD built {os.path.basename(packages[0])} from the release's archive,"
        " and pacman -U installed it, which ran")


@pytest.mark.prove
def test_aur_refuses_a_changed_archive(release, plan, site, folder, say):
    this_machine(plan)
    archive = plan.path("linux-archive", NATIVE)
    source = aur_source(release, plan, site, "aur-changed", folder,
                        lambda home: proof.tamper(os.path.join(home, archive)))
    proof.refused("a changed archive", rf"{re.escape(archive)} \.\.\. FAILED",
                  [RUN_MAKEPKG, ARCH, source, os.path.join(source, "made"), "--verifysource"],
                  say)


@pytest.mark.prove
def test_rehearsal_signed_by_the_first_key_alone(rehearsal, say):
    """pacman refuses a file signed by a key it does not hold beside one it
    does: each site signs its repository by its first key alone."""
    keyring = os.path.join(rehearsal.home_of("B"), tables.name("keyring"))
    for name, published_release in rehearsal.releases.items():
        plan = published_release.plan
        assert plan.has("pacman-repository") and NATIVE in plan.arches("pacman-repository"), \
            f"{name}: the rehearsal holds no pacman repository for {NATIVE}, this machine's"
        for path in repository_files(plan, NATIVE):
            data = os.path.join(published_release.folder, path)
            signers = openpgp.signed_by(keyring, data + SIGNATURE, data)
            assert signers == [published_release.signer.first], \
                f"{name}: pacman's {os.path.basename(path)}{SIGNATURE} is signed by" \
                f" '{' '.join(signers)}', not by the first key alone"
    say("A, B and C sign pacman's files by their first key alone")
