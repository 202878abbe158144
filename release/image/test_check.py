# SPDX-License-Identifier: MIT
"""The image and its store, as the release holds them, checked without a
registry (checks.faults); each way of getting them wrong found; and the
image's name, and a key that cannot sign, refused before a signature is
made."""
import collections
import json
import os
import re
import shutil
import tarfile
import time

import pytest

from . import INDEX, NOTE, archive, blob_name, canonical, digest_of, image_repository, layout, \
    rfc3339, signatures
from .checks import faults
from .. import proof, tables
from ..openpgp import Signer
from ..plan import Plan
from ..run import Failed

Copy = collections.namedtuple("Copy", "folder plan keys")


def archive_path(copy):
    return os.path.join(copy.folder, copy.plan.path("image"))


def store_path(copy):
    return os.path.join(copy.folder, tables.name("image-signatures"))


def rewritten(copy, edit):
    """The archive written again, with edit(contents) made to its files."""
    contents = layout(archive_path(copy))
    edit(contents)
    os.unlink(archive_path(copy))
    with open(archive_path(copy), "wb") as file:
        archive(file, contents, copy.plan.epoch)
    return copy.plan


def index_edited(copy, edit):
    """The archive with edit(index) made to its index, which is stored
    anew under its own digest, and named so by the layout."""
    def editing(contents):
        top = json.loads(contents["index.json"])
        entry = top["manifests"][0]
        index = json.loads(contents.pop(blob_name(entry["digest"])))
        edit(index)
        data = canonical(index)
        entry.update(digest=digest_of(data), size=len(data))
        contents[blob_name(entry["digest"])] = data
        contents["index.json"] = canonical(top)
    return rewritten(copy, editing)


def annotated(key, value):
    def editing(index):
        index["annotations"][NOTE + key] = value(index)
    return editing


def index_of(contents):
    top = json.loads(contents["index.json"])
    return json.loads(contents[blob_name(top["manifests"][0]["digest"])])


def layer_changed(copy):
    """A byte in the middle of a layer changed, where the archive keeps it:
    as a mirror that meant harm would change the download."""
    contents = layout(archive_path(copy))
    first = json.loads(contents[blob_name(index_of(contents)["manifests"][0]["digest"])])
    with tarfile.open(archive_path(copy)) as tar:
        member = tar.getmember(blob_name(first["layers"][0]["digest"]))
    proof.tamper(archive_path(copy), member.offset_data + member.size // 2)
    return copy.plan


def manifest_left_out(copy):
    return rewritten(copy, lambda contents: contents.pop(
        blob_name(index_of(contents)["manifests"][-1]["digest"])))


def index_retagged(copy):
    def editing(contents):
        top = json.loads(contents["index.json"])
        top["manifests"][0]["annotations"][NOTE + "ref.name"] = "latest"
        contents["index.json"] = canonical(top)
    return rewritten(copy, editing)


def index_signatures_left_out(copy):
    contents = layout(archive_path(copy))
    index = contents[blob_name(json.loads(contents["index.json"])["manifests"][0]["digest"])]
    hexadecimal = digest_of(index).split(":")[1]
    for name in os.listdir(store_path(copy)):
        if name.endswith(f"@sha256={hexadecimal}"):
            shutil.rmtree(os.path.join(store_path(copy), name))
    return copy.plan


def first_signatures(copy):
    return os.path.join(store_path(copy), sorted(os.listdir(store_path(copy)))[0])


def signature_added(copy):
    shutil.copy(os.path.join(first_signatures(copy), "signature-1"),
                os.path.join(first_signatures(copy), "signature-3"))
    return copy.plan


def signatures_swapped(copy):
    folder = first_signatures(copy)
    os.rename(os.path.join(folder, "signature-1"), os.path.join(folder, "aside"))
    os.rename(os.path.join(folder, "signature-2"), os.path.join(folder, "signature-1"))
    os.rename(os.path.join(folder, "aside"), os.path.join(folder, "signature-2"))
    return copy.plan


def signed_by_another_key(copy):
    shutil.rmtree(store_path(copy))
    signatures(archive_path(copy), copy.plan.settings["image"], copy.plan.version,
               store_path(copy), copy.keys("salutation stranger").signer)
    return copy.plan


def store_unsigned(copy):
    os.makedirs(store_path(copy), exist_ok=True)
    return copy.plan.but(key=False)


def image_without_debs(copy):
    with open(os.path.join(copy.folder, tables.name("image", copy.plan.version)), "wb"):
        pass
    return copy.plan


# Each way of getting the image or its store wrong: what the release must
# hold for it to be tried, the change (to a copy of the release, and maybe
# to its plan), and what the check must say of it.
Mutation = collections.namedtuple("Mutation", "what holds change finds")
MUTATIONS = [
    Mutation("a platform named twice", "image",
             lambda copy: index_edited(copy, lambda index: index["manifests"].append(
                 index["manifests"][0])), r"its platforms are \[.*\], and the release's"),
    Mutation("a platform left out", "image",
             lambda copy: index_edited(copy, lambda index: index["manifests"].pop()),
             r"its platforms are \[.*\], and the release's"),
    Mutation("the date taken from the clock", "image",
             lambda copy: index_edited(copy, annotated("created",
                                                       lambda _: rfc3339(time.time() // 1))),
             r"its annotation created is '[-0-9T:Z]+', not"),
    Mutation("the source named as the home page alone", "image",
             lambda copy: index_edited(copy, annotated(
                 "source", lambda index: index["annotations"][NOTE + "url"])),
             r"its annotation source is 'https?://[^']*/'"),
    Mutation("a release from a checkout taken for one from an export, or the reverse", "image",
             lambda copy: copy.plan.but(checkout=not copy.plan.checkout),
             r"its annotation source is "),
    Mutation("a layer changed by one byte", "image", layer_changed,
             r"its blob blobs/sha256/[0-9a-f]{64} is not what its name says"),
    Mutation("a manifest left out", "image", manifest_left_out,
             r"it lacks the blob sha256:[0-9a-f]{64} that it names"),
    Mutation("the index named by another tag", "image", index_retagged,
             r"its index.json names .*, not one index by the version"),
    Mutation("the index's signatures left out of the store", "image-signatures",
             index_signatures_left_out, r"it lacks \S+@sha256=[0-9a-f]{64}/signature-1"),
    Mutation("a third signature in the store", "image-signatures", signature_added,
             r"it holds \[.*/signature-3'\], which it should not"),
    Mutation("the store signed by another key", "image-signatures", signed_by_another_key,
             r"/signature-1 is not signed by the release's first key alone"),
    Mutation("the version's signature and latest's swapped", "image-signatures",
             signatures_swapped, r"/signature-1 signs \{.*\}, not sha256:[0-9a-f]{64} as \S+:"),
    Mutation("a store in an unsigned release", "image", store_unsigned,
             r"the release holds image-signatures, and it is not signed"),
    Mutation("an image in a release with no .deb", None, image_without_debs,
             r"the release holds \S+-oci\.tar, and no \.deb to make it of"),
]


def pytest_generate_tests(metafunc):
    """The mutations that the release can be given: those of its image and
    its store where it holds them, of a release without them where not."""
    if "mutation" in metafunc.fixturenames:
        path = metafunc.config.getoption("--plan")
        if not path:
            raise pytest.UsageError("no --plan given: the image's checks need the release's")
        plan = Plan.load(path)
        rows = [row for row in MUTATIONS
                if (plan.has(row.holds) if row.holds else not plan.has("image"))]
        metafunc.parametrize("mutation", rows, ids=[row.what for row in rows])


@pytest.mark.check
def test_image_and_store(release, plan, say):
    found = faults(release, plan)
    assert not found, "the release's image:\n" + "\n".join(found)
    if plan.has("image"):
        say(f"{plan.path('image')} names each platform once, with its annotations"
            + (", and its store signs each manifest" if plan.has("image-signatures") else ""))


@pytest.mark.check
def test_mutation(mutation, release, plan, folder, keys):
    copy = Copy(os.path.join(folder, "release"), plan, keys)
    shutil.copytree(release, copy.folder, symlinks=True)
    found = faults(copy.folder, mutation.change(copy))
    assert any(re.search(mutation.finds, fault) for fault in found), \
        f"{mutation.what}: the check did not find it, as /{mutation.finds}/ says:\n" \
        + "\n".join(found)


@pytest.mark.check
@pytest.mark.parametrize("name, repository", [
    ("salutation.example/salutation", "salutation"),
    ("registry.example:5000/team/salutation", "team/salutation"),
    ("127.0.0.1:5000/salutation", "salutation"),
    ("salutation", None),
    ("localhost/salutation", None),
    ("Salutation.example/salutation", None),
    ("salutation.example/", None),
    ("salutation.example/salutation:1.0.0", None),
])
def test_image_name(name, repository):
    if repository:
        assert image_repository(name) == repository
        return
    with pytest.raises(Failed) as refusal:
        image_repository(name)
    assert str(refusal.value) == (
        f"no signature can be made: SALUTATION_IMAGE is '{name}', not a registry's host and a"
        " repository, as registry.example/salutation")


@pytest.mark.check
def test_signing_refused(folder):
    """A key that GnuPG's home does not hold signs no image: skopeo's
    refusal stops the release, saying so."""
    index = canonical({"schemaVersion": 2, "mediaType": INDEX,
                       "manifests": []})
    path = os.path.join(folder, "empty-oci.tar")
    with open(path, "wb") as file:
        archive(file, {"index.json": canonical({"schemaVersion": 2, "manifests": [{
            "mediaType": INDEX, "digest": digest_of(index),
            "size": len(index)}]}), blob_name(digest_of(index)): index}, 0)
    home = os.path.join(folder, "gnupg")
    os.mkdir(home, 0o700)
    with pytest.raises(Failed, match=r"^no signature can be made: skopeo could not sign the"
                       r" image: "):
        signatures(path, "salutation.example/salutation", "1.0.0",
                   os.path.join(folder, "store"), Signer(["0123456789ABCDEF" * 2 + "01234567"],
                                                          home=home))
