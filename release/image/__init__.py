# SPDX-License-Identifier: MIT
"""The container image, and its signatures.

make: salutation-<version>-oci.tar (packaging/artifacts's image), an OCI
image layout in a tar: one image for each of the release's .deb packages,
gathered in one index, which the layout names by the version. Each image
has one layer and no base: the files that packaging/installed says the
image holds, taken out of that architecture's .deb, byte for byte, with no
shell and nothing else. It runs the program as its entry point, as the
user and group 65534 (nobody), and carries OCI's annotations for its
version, licence and date (the release's, not the build's), and, where the
release holds its source tarball, for its source. Each platform is
packaging/architectures's oci name. umoci makes each image without a
daemon; the index, which no tool of Debian 12 writes without
containers-storage, and the tar are written here, with fixed times, owners
and modes, so the same packages always give the same bytes.

sign: image-signatures, the lookaside store of the image as published
under SALUTATION_IMAGE, as containers' registries.d reads one: for the
index and each architecture's manifest, <repository>@sha256=<digest>/
signature-1 and signature-2, simple signatures by the first key that name
it <image>:<version> and <image>:latest. A signature names the image as it
is published, wherever it is pulled from."""
import datetime
import hashlib
import io
import json
import os
import re
import subprocess
import tarfile
import tempfile

from .. import openpgp, tables
from ..run import fail, run, umask

LICENCE = "MIT"
# nobody and nogroup: the program needs no right of any user.
USER = "65534:65534"
INDEX = "application/vnd.oci.image.index.v1+json"
MANIFEST = "application/vnd.oci.image.manifest.v1+json"
NOTE = "org.opencontainers.image."
# The environment of every tool run here: their output must not depend on
# the caller's.
QUIET = dict(os.environ, LC_ALL="C", TZ="UTC0")
# A registry's host (with a dot in it, or a port) and a repository.
IMAGE_NAME = re.compile(
    r"[a-z0-9-]+(\.[a-z0-9-]+)*(\.[a-z0-9-]+|:[0-9]+)/(?P<repository>[a-z0-9]+([._/-][a-z0-9]+)*)")


def canonical(document):
    """JSON as the layout keeps it: keys in the order given, no spaces."""
    return json.dumps(document, separators=(",", ":")).encode()


def digest_of(data):
    return "sha256:" + hashlib.sha256(data).hexdigest()


def blob_name(digest):
    """Where a layout keeps a blob, from its top."""
    algorithm, hexadecimal = digest.split(":")
    return f"blobs/{algorithm}/{hexadecimal}"


def platform(arch):
    """The architecture's OCI platform, as packaging/architectures names it."""
    name = tables.architecture(arch)["oci"]
    if not name:
        fail(f"packaging/architectures names no OCI platform for {arch}")
    parts = name.split("/")
    if len(parts) not in (2, 3):
        fail(f"{arch}'s OCI platform {name} is not os/architecture[/variant]")
    found = {"architecture": parts[1], "os": parts[0]}
    if len(parts) == 3:
        found["variant"] = parts[2]
    return found


def platform_name(found):
    """A platform as packaging/architectures names it: os/architecture,
    and /variant where it has one."""
    return "/".join(filter(None, (found["os"], found["architecture"], found.get("variant"))))


def rfc3339(epoch):
    return datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ")


def homepage(plan):
    return plan.settings["homepage"].rstrip("/") + "/"


def source(plan):
    """The address of the release's source tarball, where it holds one."""
    return homepage(plan) + plan.path("source") if plan.has("source") else None


def annotations(plan):
    """OCI's annotations of the image, the same on the index and on each
    manifest. The source is named only where the release holds it: a
    release made from an export has none to point at."""
    notes = {
        "created": rfc3339(plan.epoch),
        "description": plan.settings["summary"],
        "licenses": LICENCE,
        "source": source(plan),
        "title": tables.package("deb"),
        "url": homepage(plan),
        "version": plan.version,
    }
    return {NOTE + key: value for key, value in notes.items() if value is not None}


def files():
    """Each file of the layer: where the .deb has it, where the image has
    it, its mode."""
    return [(tables.installed(file, "deb"), tables.installed(file, "image"), mode)
            for file, _, mode in tables.holds("image")]


def entry_point():
    return "/" + tables.installed("program", "image")


def layer(deb, work, epoch):
    """The image's one layer, an uncompressed tar made by GNU tar: the
    .deb's files that the image holds, in sorted order, owned by root,
    dated the release's date, each with its mode, and every folder 0755."""
    unpacked = os.path.join(work, "unpacked")
    run("dpkg-deb", "-x", deb, unpacked, env=QUIET)
    root = os.path.join(work, "root")
    for packed, path, mode in files():
        if not os.path.isfile(os.path.join(unpacked, packed)):
            fail(f"{os.path.basename(deb)} holds no /{packed}")
        target = os.path.join(root, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(os.path.join(unpacked, packed), "rb") as file:
            data = file.read()
        with open(target, "wb") as file:
            file.write(data)
        os.chmod(target, mode)
    for top, folders, _ in os.walk(root):
        for name in folders:
            os.chmod(os.path.join(top, name), 0o755)
    tar = os.path.join(work, "layer.tar")
    run("tar", "--create", "--file", tar, "--directory", root, "--format=gnu", "--sort=name",
        f"--mtime=@{epoch}", "--owner=0", "--group=0", "--numeric-owner", *sorted(os.listdir(root)),
        env=QUIET)
    return tar


def image(layout, arch, deb, work, epoch, notes):
    """The image of one architecture, tagged by its name in the layout."""
    tar = layer(deb, work, epoch)
    where = f"{layout}:{arch}"
    found = platform(arch)
    run("umoci", "new", "--image", where, env=QUIET)
    run("umoci", "raw", "add-layer", "--image", where, "--history.created", rfc3339(epoch),
        "--history.created_by", f"the program and its licence, from {os.path.basename(deb)}",
        tar, env=QUIET)
    run("umoci", "config", "--image", where, "--no-history", "--created", rfc3339(epoch),
        "--os", found["os"], "--architecture", found["architecture"],
        "--config.entrypoint", entry_point(), "--config.user", USER,
        *[f"--manifest.annotation={key}={value}" for key, value in notes.items()], env=QUIET)


def make(release):
    plan = release.plan
    if not plan.has("image"):
        return
    target = release.path("image")
    if os.path.lexists(target):
        fail(f"{target} is there already; it is not the image's to replace")
    debs = [(arch, release.path("deb", arch)) for arch in plan.arches("deb")]
    notes = annotations(plan)
    with tempfile.TemporaryDirectory(dir=release.work) as work:
        layout = os.path.join(work, "layout")
        run("umoci", "init", "--layout", layout, env=QUIET)
        for arch, deb in debs:
            os.mkdir(os.path.join(work, arch))
            image(layout, arch, deb, os.path.join(work, arch), plan.epoch, notes)
        with open(os.path.join(layout, "index.json"), encoding="utf-8") as file:
            tagged = {entry["annotations"][NOTE + "ref.name"]: entry
                      for entry in json.load(file)["manifests"]}
        manifests = [{"mediaType": MANIFEST, "digest": tagged[arch]["digest"],
                      "size": tagged[arch]["size"], "platform": platform(arch)}
                     for arch, _ in debs]
        index = canonical({"schemaVersion": 2, "mediaType": INDEX,
                           "manifests": manifests, "annotations": notes})
        top = canonical({"schemaVersion": 2, "mediaType": INDEX, "manifests": [{
            "mediaType": INDEX, "digest": digest_of(index), "size": len(index),
            "annotations": {NOTE + "ref.name": plan.version}}]})

        def blob(digest):
            with open(os.path.join(layout, blob_name(digest)), "rb") as file:
                return file.read()
        blobs = {digest_of(index): index}
        for entry in manifests:
            blobs[entry["digest"]] = blob(entry["digest"])
            described = json.loads(blobs[entry["digest"]])
            for part in [described["config"]] + described["layers"]:
                blobs[part["digest"]] = blob(part["digest"])
        with open(os.path.join(layout, "oci-layout"), "rb") as file:
            marker = file.read()
        contents = {"oci-layout": marker, "index.json": top}
        contents.update({blob_name(digest): data for digest, data in blobs.items()})
        # Written aside, then linked into place, which fails rather than
        # replace a file that came meanwhile.
        aside = tempfile.NamedTemporaryFile(dir=release.folder, prefix=".image.", delete=False)
        try:
            with aside:
                archive(aside, contents, plan.epoch)
            os.chmod(aside.name, 0o666 & ~umask())
            os.link(aside.name, target)
        finally:
            os.unlink(aside.name)


def archive(file, contents, epoch):
    """The tar of the layout, every folder and file in it in sorted order,
    owned by root, dated the release's date, folders 0755 and files 0644,
    whatever the tools left on disk (umoci leaves its blobs 0600)."""
    folders = set()
    for name in contents:
        while "/" in name:
            name = name.rsplit("/", 1)[0]
            folders.add(name)
    entries = sorted([(name, None) for name in folders] + list(contents.items()))
    with tarfile.open(fileobj=file, mode="w", format=tarfile.USTAR_FORMAT) as tar:
        for name, data in entries:
            info = tarfile.TarInfo(name)
            info.mtime, info.uid, info.gid, info.uname, info.gname = epoch, 0, 0, "", ""
            if data is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(info)
            else:
                info.mode, info.size = 0o644, len(data)
                tar.addfile(info, io.BytesIO(data))


def layout(path):
    """The layout in the archive: each of its files' bytes, by its path."""
    with tarfile.open(path) as tar:
        return {member.name: tar.extractfile(member).read() for member in tar.getmembers()
                if member.isfile()}


def signed(contents):
    """Each manifest of a layout that a signature signs, by its digest: the
    index that the layout names, and each that the index names. Fails where
    a blob is not what its name says."""
    top = json.loads(contents["index.json"])
    if len(top["manifests"]) != 1 or top["manifests"][0]["mediaType"] != INDEX:
        fail("the image's layout does not name one index")
    digest = top["manifests"][0]["digest"]
    found = {digest: contents[blob_name(digest)]}
    for entry in json.loads(found[digest])["manifests"]:
        found[entry["digest"]] = contents[blob_name(entry["digest"])]
    for digest, data in found.items():
        if digest_of(data) != digest:
            fail(f"the image's blob {digest} is not what its name says")
    return found


def image_repository(name):
    """The repository of the image name, its path on its registry, as a
    lookaside store names its folders; refused, naming the setting, where
    the name is no registry's host followed by a path."""
    found = IMAGE_NAME.fullmatch(name)
    if not found:
        openpgp.refuse(f"SALUTATION_IMAGE is '{name}', not a registry's host and a repository,"
                       " as registry.example/salutation")
    return found["repository"]


def signature_path(repository, digest, n):
    """A signature's path in a lookaside store."""
    return f"{repository}@{digest.replace(':', '=')}/signature-{n}"


def tags(version):
    """The tags a release's image is published by, each signature's number
    by its tag."""
    return {1: version, 2: "latest"}


def signatures(archive_path, name, version, store, signer):
    """The store, new: the lookaside store of the image in the archive as
    published under the name, signed by the signer's first key."""
    repository = image_repository(name)
    passphrase = ["--passphrase-file", signer.passphrase] if signer.passphrase else []
    os.mkdir(store)
    with tempfile.TemporaryDirectory() as work:
        for digest, data in signed(layout(archive_path)).items():
            manifest = os.path.join(work, digest.split(":")[1])
            with open(manifest, "wb") as file:
                file.write(data)
            for n, tag in tags(version).items():
                path = os.path.join(store, signature_path(repository, digest, n))
                os.makedirs(os.path.dirname(path), exist_ok=True)
                made = subprocess.run(["skopeo", "standalone-sign", *passphrase, "--output", path,
                                       manifest, f"{name}:{tag}", signer.first],
                                      capture_output=True, text=True, env=signer.environment)
                if made.returncode != 0:
                    said = made.stderr.strip().splitlines()
                    openpgp.refuse("skopeo could not sign the image" +
                                   (f": {said[-1]}" if said else ""))


def sign(release):
    if release.plan.has("image-signatures"):
        signatures(release.path("image"), release.plan.settings["image"], release.plan.version,
                   release.path("image-signatures"), release.signer)
