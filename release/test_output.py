# SPDX-License-Identifier: MIT
"""A release never loses what it did not make. In a clone of the checkout,
releases of the Windows target alone, without tests, signed with a
throwaway certificate and no OpenPGP key (a release of targets that make
no Debian or RPM package, and of one kind of signature): one is made into
dist/; one that fails leaves it the same, byte for byte; a folder that
holds a user's file beside a SHA256SUMS, and a release with a user's file
added, are refused, with the reason, and left untouched, whether the
release would have failed or not, and a folder named relative to where the
release is run is that one; and a release made again replaces its own
earlier one, leaving nothing beside it."""
import importlib
import os
import shutil
import subprocess

import pytest

from . import output, tables
from .proof import state

FAILING = "-DCMAKE_CXX_FLAGS=--no-such-flag"


@pytest.fixture(scope="module")
def releasing(clone, work):
    """release(*arguments, cwd=): the clone's release of windows alone, with
    the settings of a throwaway certificate and no OpenPGP key: its status
    and what it said."""
    keys = os.path.join(work, "output-keys")
    os.mkdir(keys)
    # The Windows target's own keys alone: one kind of signature.
    settings = importlib.import_module("release.windows").throwaway(keys, "salutation output")
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith("SALUTATION_")} | settings

    def release(*arguments, cwd=clone):
        done = subprocess.run([os.path.join(clone, "scripts", "release"), "--no-tests",
                               *arguments, "windows"], cwd=cwd, env=environment,
                              stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return done.returncode, done.stdout + done.stderr
    return release


def unchanged(release, what, folder, *arguments, cwd=None):
    """The release fails, and the folder is as it was before, byte for byte,
    with nothing left beside it; what it said."""
    before = state(folder)
    status, said = release(*arguments, **({"cwd": cwd} if cwd else {}))
    assert status != 0, f"{what}: the release did not fail:\n{said}"
    assert state(folder) == before, f"{what}: {folder} changed"
    return said


@pytest.mark.releases
def test_a_release_never_loses_what_it_did_not_make(releasing, clone, work, say):
    dist = os.path.join(clone, "dist")
    status, said = releasing()
    assert status == 0, said
    assert os.path.exists(os.path.join(dist, tables.name("certificate"))) and \
        not os.path.exists(os.path.join(dist, tables.name("checksums-signature"))), \
        "the release of windows alone is not signed as its settings ask"
    say("a release of windows alone, its .exe signed and nothing else")
    unchanged(releasing, "a release that fails", dist, FAILING)
    say("a release that fails leaves the earlier one the same")

    downloads = os.path.join(work, "downloads")
    os.mkdir(downloads)
    with open(os.path.join(downloads, "notes.txt"), "w", encoding="utf-8") as file:
        file.write("the user's own\n")
    shutil.copy(os.path.join(dist, tables.name("checksums")), downloads)
    added = os.path.join(work, "added")
    shutil.copytree(dist, added)
    shutil.copy(os.path.join(downloads, "notes.txt"), added)
    for what, folder, arguments, cwd in (
            ("a folder with a user's file and a SHA256SUMS", downloads, [], None),
            ("a folder with a user's file and a SHA256SUMS, the release failing", downloads,
             [FAILING], None),
            ("a folder named from where the release is run", "downloads", [], work),
            ("a release with a user's file added", added, [], None)):
        said = unchanged(releasing, what, os.path.join(cwd or "", folder), "--output", folder,
                         *arguments, cwd=cwd)
        assert "holds files that are not a release this script made" in said, \
            f"{what}: refused, but not as it should say:\n{said}"
        assert "release: windows\n" not in said, f"{what}: refused only once the builds began"
        say(f"{what}: refused, and left the same")

    status, said = releasing()
    assert status == 0, said
    assert os.path.isfile(os.path.join(dist, output.INVENTORY)) and state(dist)[1] == [], \
        "the release made again is not in dist/ alone"
    say("a release made again replaces its own, with nothing left beside it")
