# SPDX-License-Identifier: MIT
"""The source tarball: the files of the checkout's last commit, as git
tracks them, under one folder, dated the release's date
(make_source.cmake)."""
import os

from ..run import run


def make(release):
    if release.plan.has("source"):
        run("cmake", f"-Dsource={release.top}", f"-Doutput={release.folder}", "-P",
            os.path.join(os.path.dirname(__file__), "make_source.cmake"))
