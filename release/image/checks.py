# SPDX-License-Identifier: MIT
"""What the image's tests hold it to, read from files alone: its index (in
the release's layout, or as a registry serves it) and its lookaside store.
Each returns its faults, one line each; none where it is right."""
import datetime
import json
import os
import tarfile

from . import INDEX, LICENCE, NOTE, blob_name, digest_of, image_repository, layout, platform_name
from .. import openpgp, tables

# What a simple signature of containers says it is.
SIGNATURE_TYPE = "atomic container signature"


def index_faults(data, plan):
    """The index names the platform of each of the release's .deb packages
    once, and carries the annotations of its version, licence and date, and
    the address of its source tarball at the home page where the release
    holds one, and no source where it holds none."""
    index = json.loads(data)
    named = sorted(platform_name(entry["platform"]) for entry in index["manifests"])
    wanted = sorted(tables.architecture(arch)["oci"] for arch in plan.arches("deb"))
    faults = [] if named == wanted else [f"its platforms are {named}, and the release's {wanted}"]
    notes = index.get("annotations", {})
    date = datetime.datetime.fromtimestamp(plan.epoch, datetime.timezone.utc)
    for key, value in (("version", plan.version), ("licenses", LICENCE),
                       ("created", date.strftime("%Y-%m-%dT%H:%M:%SZ"))):
        if notes.get(NOTE + key) != value:
            faults.append(f"its annotation {key} is {notes.get(NOTE + key)!r}, not {value!r}")
    source = notes.get(NOTE + "source")
    if plan.has("source"):
        tarball = plan.settings["homepage"].rstrip("/") + "/" + plan.path("source")
        if source != tarball:
            faults.append(f"its annotation source is {source!r}, not the release's source"
                          f" tarball, {tarball!r}")
    elif NOTE + "source" in notes:
        faults.append(f"its annotation source is {source!r}, and the release holds no source"
                      " tarball")
    return faults


def store_faults(store, keyring, digests, plan, first):
    """The lookaside store holds, for each digest (the index's and each
    manifest's), two signatures, one that names it the image at the
    release's version and one that names it latest, each by the key first
    alone, of those in the keyring, and nothing else."""
    name = plan.settings["image"]
    repository = image_repository(name)
    wanted = {f"{repository}@{digest.replace(':', '=')}/signature-{n}": (digest, f"{name}:{tag}")
              for digest in digests for n, tag in ((1, plan.version), (2, "latest"))}
    found = {os.path.relpath(os.path.join(top, file), store)
             for top, _, files in os.walk(store) for file in files}
    faults = [f"it holds {sorted(found - set(wanted))}, which it should not"] \
        if found - set(wanted) else []
    faults += [f"it lacks {path}" for path in sorted(set(wanted) - found)]
    for path in sorted(set(wanted) & found):
        signers, data = openpgp.signed_content(keyring, os.path.join(store, path))
        if signers != [first.upper()]:
            faults.append(f"{path} is not signed by the release's first key alone")
            continue
        try:
            claim = json.loads(data)["critical"]
            said = (claim["type"], claim["image"]["docker-manifest-digest"],
                    claim["identity"]["docker-reference"])
        except (ValueError, KeyError, TypeError):
            claim, said = data, None
        digest, reference = wanted[path]
        if said != (SIGNATURE_TYPE, digest, reference):
            faults.append(f"{path} signs {claim}, not {digest} as {reference}")
    return faults


def faults(release, plan):
    """The release's image: its layout names one index, by the release's
    version, as users' skopeo reads it; it holds each blob that the index
    and its manifests name, each what its name says; the index is right;
    and, where the release is signed, its store signs the index and each
    manifest."""
    archive = os.path.join(release, tables.name("image", plan.version))
    if not plan.has("image"):
        return [f"the release holds {os.path.basename(archive)}, and no .deb to make it of"] \
            if os.path.lexists(archive) else []
    try:
        contents = layout(archive)
        json.loads(contents["index.json"])["manifests"]
    except (OSError, tarfile.TarError, KeyError, ValueError) as error:
        return [f"the image's layout cannot be read: {error!r}"]
    faults = [f"its blob {name} is not what its name says"
              for name, data in sorted(contents.items()) if name.startswith("blobs/")
              and digest_of(data) != name.removeprefix("blobs/").replace("/", ":", 1)]
    top = json.loads(contents["index.json"])["manifests"]
    if [(entry["mediaType"], entry.get("annotations", {}).get(NOTE + "ref.name"))
            for entry in top] != [(INDEX, plan.version)]:
        faults.append(f"its index.json names {top}, not one index by the version {plan.version}")
    named = [entry["digest"] for entry in top]
    index = contents.get(blob_name(named[0])) if named else None
    if index:
        faults += index_faults(index, plan)
        manifests = [entry["digest"] for entry in json.loads(index)["manifests"]]
        named += manifests
        for digest in manifests:
            if blob_name(digest) in contents:
                manifest = json.loads(contents[blob_name(digest)])
                named += [part["digest"] for part in [manifest["config"]] + manifest["layers"]]
    faults += [f"it lacks the blob {digest} that it names" for digest in named
               if blob_name(digest) not in contents]
    faults = [f"the image's layout: {fault}" for fault in faults]
    store = os.path.join(release, tables.name("image-signatures"))
    if plan.has("image-signatures") and index:
        digests = [digest_of(index)] + manifests
        faults += [f"the lookaside store: {fault}" for fault in
                   store_faults(store, os.path.join(release, plan.path("keyring")), digests,
                                plan, plan.fingerprints[0])]
    elif not plan.has("image-signatures") and os.path.lexists(store):
        faults.append(f"the release holds {os.path.basename(store)}, and it is not signed")
    return faults
