# SPDX-License-Identifier: MIT
"""pacman's channel: the pacman package of each architecture that Arch
Linux or one of its ports ships (build.cmake); the pacman repository, a
folder for each of those architectures, as pacman reads it; and the AUR's
package, which builds the same program from the release's archives.

The repository of an architecture holds its package, with its signature
beside it, and the database that names it, with the list of its files, as
repo-add makes them, each signed: by the first key alone, as pacman
refuses a file signed by a key it does not hold beside one it does.
repo-add dates each entry now, owned by whoever runs it, and links each
name to the .tar.gz it is: the databases are packed again, owned by root
and dated the release's date, and each name is a copy, as a release holds
no link. The AUR's PKGBUILD fetches each architecture's archive from the
home page, checked by its SHA-256, and installs what the pacman package
holds; its .SRCINFO is what makepkg makes of it, as the AUR wants it
beside."""
import gzip
import hashlib
import os
import re
import shutil
import tarfile
import tempfile

from .. import output, tables
from ..run import fail, run
from .contents import read

HERE = os.path.dirname(os.path.abspath(__file__))
RUN_MAKEPKG = os.path.join(HERE, "run-makepkg")
# repo-add's names, beside the database's own: the archive that it is, and
# a file's signature.
PACKED = ".tar.gz"
SIGNATURE = ".sig"
# The archives hold the licence within the copyright, not alone.
WITHIN = {"licence": "copyright"}
# What the tools read and write in, whoever runs the release.
LOCALE = {"LC_ALL": "C", "TZ": "UTC0"}


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def pacman_arch(debian):
    return tables.architecture(debian)["pacman"]


def repository_files(plan, arch):
    """Every file of the architecture's repository but the signatures, by
    its path in the release: its package, its database and its list of
    files, each by both of its names."""
    package = os.path.basename(plan.path("pacman-package", arch))
    databases = [plan.path(artifact, arch) for artifact in ("pacman-database", "pacman-files")]
    return [os.path.join(plan.path("pacman-repository", arch), package)] + \
        [name for database in databases for name in (database, database + PACKED)]


def signed_alone(release, path):
    release.signer.alone().detached(path, armor=False)


def repack(folder, database, epoch, work):
    """The database's archive, packed again as the source tarball is: its
    entries in sorted order, owned by root, dated epoch; its other name, a
    copy of it."""
    with tempfile.TemporaryDirectory(dir=work) as entries:
        packed = os.path.join(folder, database + PACKED)
        run("tar", "-xzf", packed, "-C", entries)
        # Beside the database, to be renamed over it on its file system.
        tar = os.path.join(folder, f".{os.path.basename(database)}.tar")
        run("tar", "--sort=name", "--format=gnu", "--owner=0", "--group=0", "--numeric-owner",
            "--mode=u+rw,go=rX", f"--mtime=@{epoch}", "-cf", tar, "--",
            *sorted(os.listdir(entries), key=os.fsencode), cwd=entries, env=dict(os.environ,
                                                                                 **LOCALE))
    run("gzip", "-9n", tar)
    os.remove(os.path.join(folder, database))
    os.replace(tar + ".gz", packed)
    shutil.copyfile(packed, os.path.join(folder, database))


def repository(release, arch):
    """The architecture's repository, as pacman reads it."""
    plan = release.plan
    folder = release.path("pacman-repository", arch)
    if os.path.exists(folder):
        fail(f"{folder} is there already")
    os.makedirs(folder)
    package = os.path.basename(plan.path("pacman-package", arch))
    shutil.copy(release.path("pacman-package", arch), folder)
    if plan.key:
        # repo-add reads the package's signature into the database.
        signed_alone(release, os.path.join(folder, package))
    database = os.path.basename(plan.path("pacman-database", arch))
    files = os.path.basename(plan.path("pacman-files", arch))
    run("repo-add", "--quiet", database + PACKED, package, cwd=folder,
        env=dict(os.environ, **LOCALE))
    for name in (database, files):
        if not os.path.islink(os.path.join(folder, name)):
            fail(f"repo-add made no {name} in {folder}")
        repack(folder, name, plan.epoch, release.work)
        if plan.key:
            signed_alone(release, os.path.join(folder, name))
            shutil.copyfile(os.path.join(folder, name + SIGNATURE),
                            os.path.join(folder, name + PACKED + SIGNATURE))


def quoted(text):
    """The text said within a PKGBUILD's double quotes."""
    return '"' + re.sub(r'([\\"$`])', r"\\\1", text) + '"'


def install_lines(sources):
    """package()'s lines that install each file that the pacman package
    holds, with its mode, where the package puts it, from where
    sources(file) says, each wrapped before its destination where it would
    not fit in 80 columns after its tab, which counts 8."""
    lines = []
    for file, _, mode in tables.holds("pacman"):
        line = f"install -Dm{mode:o} {sources(file)}"
        to = f'"$pkgdir/{tables.installed(file, "pacman", "$pkgname")}"'
        lines.append(f"\t{line} \\\n\t\t{to}" if len(f"{line} {to}") > 72 else f"\t{line} {to}")
    return lines


def pkgbuild(release, fields, arches):
    """The AUR's PKGBUILD: each architecture's archive, of the (Debian's
    name, pacman's) in arches, fetched from the home page, and unpacked,
    the files that the pacman package holds installed from it, at its
    fields' version, description, licence and maintainer."""
    version, number = fields("pkgver").rsplit("-", 1)
    url = fields("url")
    lines = [
        "# SPDX-License-Identifier: MIT",
        f"# Maintainer: {fields('packager')}",
        "# The release's static program, from its .tar.gz for each architecture.",
        f"pkgname={tables.package('aur-pkgbuild')}",
        f"pkgver={version}",
        f"pkgrel={number}",
        f"pkgdesc={quoted(fields('pkgdesc'))}",
        f"arch=({' '.join(pacman for _, pacman in arches)})",
        f"url={quoted(url)}",
        f"license=({fields('license')})",
        f"provides=({tables.package('pacman-package')})",
        f"conflicts=({tables.package('pacman-package')})",
        # Static, and stripped already: nothing for this machine's strip.
        "options=(!strip !debug)",
    ]
    for debian, pacman in arches:
        archive = release.plan.path("linux-archive", debian)
        lines.append(f"source_{pacman}=({quoted(url.rstrip('/') + '/' + archive)})")
        lines.append(f"sha256sums_{pacman}=('{sha256(release.path('linux-archive', debian))}')")
    lines += [
        "",
        "package() {",
        # The one folder of the archive that makepkg unpacked, this
        # architecture's.
        f"\tcd {tables.folder('linux-archive', '$pkgver', '*')}/",
        *install_lines(lambda file: tables.installed(WITHIN.get(file, file), "archive")),
        "}",
    ]
    return "\n".join(lines) + "\n"


def printsrcinfo(arch, folder, work):
    """What makepkg --printsrcinfo makes of the PKGBUILD in folder, for
    pacman's architecture arch."""
    with tempfile.TemporaryDirectory(dir=work) as made:
        return run(RUN_MAKEPKG, arch, folder, made, "--printsrcinfo")


def aur(release):
    """The AUR's PKGBUILD and .SRCINFO, of the pacman packages' fields."""
    plan = release.plan
    arches = [(debian, pacman_arch(debian)) for debian in plan.arches("pacman-package")]
    fields = read(release.path("pacman-package", arches[0][0])).field
    paths = [release.path(artifact) for artifact in ("aur-pkgbuild", "aur-srcinfo")]
    for path in paths:
        if os.path.exists(path):
            fail(f"{path} is there already")
    text = pkgbuild(release, fields, arches)
    with tempfile.TemporaryDirectory(dir=release.work) as source:
        with open(os.path.join(source, "PKGBUILD"), "w", encoding="utf-8") as file:
            file.write(text)
        srcinfo = printsrcinfo(arches[0][1], source, release.work)
    for path, content in zip(paths, (text, srcinfo)):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "x", encoding="utf-8") as file:
            file.write(content)


def publish(release):
    if release.plan.has("pacman-repository"):
        for arch in release.plan.arches("pacman-repository"):
            repository(release, arch)
    if release.plan.has("aur-pkgbuild"):
        aur(release)


def repacked(package, output, version, work):
    """The pacman package at another version: its .PKGINFO and .BUILDINFO
    say it, and its .MTREE, made again as makepkg makes it, their sums;
    packed again, owned by root."""
    with tempfile.TemporaryDirectory(dir=work) as folder:
        run("bsdtar", "-xpf", package, "-C", folder)
        for name in (".PKGINFO", ".BUILDINFO"):
            path = os.path.join(folder, name)
            dated = os.stat(path)
            with open(path, encoding="utf-8") as file:
                text, found = re.subn(r"^pkgver = .*$", f"pkgver = {version}", file.read(),
                                      flags=re.MULTILINE)
            if found != 1:
                fail(f"{package}'s {name} says its version {found} times, not once")
            with open(path, "w", encoding="utf-8") as file:
                file.write(text)
            os.utime(path, ns=(dated.st_atime_ns, dated.st_mtime_ns))
        mtree = os.path.join(folder, ".MTREE")
        dated = os.stat(mtree)
        members = sorted((name for name in os.listdir(folder) if name != ".MTREE"),
                         key=os.fsencode)
        listed = run("bsdtar", "-cf", "-", "--format=mtree", "--uid", "0", "--gid", "0",
                     "--options=!all,use-set,type,uid,gid,mode,time,size,md5,sha256,link",
                     *members, cwd=folder, text=False, env=dict(os.environ, **LOCALE))
        with open(mtree, "wb") as file:
            file.write(gzip.compress(listed, mtime=0))
        os.utime(mtree, ns=(dated.st_atime_ns, dated.st_mtime_ns))
        tar = os.path.join(work, os.path.basename(output) + ".tar")
        run("bsdtar", "-cf", tar, "--uid", "0", "--gid", "0", "--uname", "root", "--gname",
            "root", *sorted(os.listdir(folder), key=os.fsencode), cwd=folder)
    run("zstd", "-q", "--rm", tar, "-o", output)


def copy(folder, plan, into):
    """Into into's folder, this machine's package of the release in
    folder, of plan, at into's version: as if a build of that version had
    made it."""
    native = tables.native()
    if into.plan.has("pacman-package") and native in into.plan.arches("pacman-package"):
        repacked(os.path.join(folder, plan.path("pacman-package", native)),
                 into.path("pacman-package", native), f"{into.plan.version}-1", into.work)


def database_entries(path):
    """Each entry's desc in the database: each field, its %NAME% line, and
    its first value."""
    with tarfile.open(path) as archive:
        texts = [archive.extractfile(entry).read().decode() for entry in archive
                 if entry.name.endswith("/desc")]
    return [dict(re.findall(r"%([A-Z0-9]+)%\n(.*)\n", text)) for text in texts]


def repository_faults(release, plan, arch):
    """The architecture's repository holds its files, each with its
    signature where the release is signed, and nothing else; each name of
    a database is a file, the same as the other; the database names the
    release's package alone, beside it, with its sum."""
    folder = plan.path("pacman-repository", arch)
    if not os.path.isdir(os.path.join(release, folder)):
        return [f"the pacman repository has no folder {folder}"]
    files = repository_files(plan, arch)
    wanted = set(files) | ({path + SIGNATURE for path in files} if plan.key else set())
    found = {os.path.join(folder, name) for name in os.listdir(os.path.join(release, folder))}
    faults = output.differences(folder, found, wanted)
    for path in sorted(found & wanted):
        if os.path.islink(os.path.join(release, path)) or \
                not os.path.isfile(os.path.join(release, path)):
            faults.append(f"{path} is not a file")
    if faults:
        return faults
    for artifact in ("pacman-database", "pacman-files"):
        database = plan.path(artifact, arch)
        if sha256(os.path.join(release, database)) != \
                sha256(os.path.join(release, database + PACKED)):
            faults.append(f"{database} is not {os.path.basename(database)}{PACKED}")
    database = plan.path("pacman-database", arch)
    fields = database_entries(os.path.join(release, database))
    package = os.path.basename(plan.path("pacman-package", arch))
    names = [entry.get("FILENAME") for entry in fields]
    if names != [package]:
        return faults + [f"{database} names {names}, not [{package!r}]"]
    pooled = sha256(os.path.join(release, folder, package))
    top = sha256(os.path.join(release, plan.path("pacman-package", arch)))
    if not fields[0].get("SHA256SUM") == pooled == top:
        faults.append(f"{database} gives {package} the sum {fields[0].get('SHA256SUM')}, and it"
                      f" is {pooled}; the release's {package} is {top}")
    return faults


def srcinfo_fields(path):
    """Each field of a .SRCINFO, its values in a list."""
    fields = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            name, sign, value = line.strip().partition(" = ")
            if sign:
                fields.setdefault(name, []).append(value)
    return fields


def aur_faults(release, plan):
    """The AUR's .SRCINFO names each architecture of the release that
    pacman names, and no other, and fetches for each, from the home page,
    the release's archive of it, with its sum: makepkg builds only the
    machine's own, and fetches only its own."""
    srcinfo = plan.path("aur-srcinfo")
    fields = srcinfo_fields(os.path.join(release, srcinfo))
    arches = {pacman_arch(debian): debian for debian in plan.arches("pacman-package")}
    faults = output.differences(f"{srcinfo}'s arch", set(fields.get("arch", [])), set(arches))
    home = plan.settings["homepage"].rstrip("/")
    for pacman, debian in arches.items():
        archive = plan.path("linux-archive", debian)
        sources = fields.get(f"source_{pacman}", [])
        sums = fields.get(f"sha256sums_{pacman}", [])
        summed = sha256(os.path.join(release, archive))
        if sources != [f"{home}/{archive}"]:
            faults.append(f"{srcinfo} fetches {sources} for {pacman}, not the release's {archive}")
        elif sums != [summed]:
            faults.append(f"{srcinfo} gives {archive} the sum {sums}, and it is {summed}")
    return faults


def faults(release, plan):
    """What is wrong with the release's pacman repository and its AUR
    package, each fault in a line; none where nothing is."""
    found = []
    try:
        if plan.has("pacman-repository"):
            folder = plan.path("pacman")
            arches = plan.arches("pacman-repository")
            if os.path.isdir(os.path.join(release, folder)):
                found += output.differences(folder, {os.path.join(folder, name) for name in
                                              os.listdir(os.path.join(release, folder))},
                                     {plan.path("pacman-repository", arch) for arch in arches})
            for arch in arches:
                found += repository_faults(release, plan, arch)
        if plan.has("aur-srcinfo"):
            found += aur_faults(release, plan)
    except (OSError, UnicodeError, tarfile.TarError) as error:
        found.append(f"a repository cannot be read: {error!r}")
    return found
