# SPDX-License-Identifier: MIT
"""The Windows channel's own fixtures: certificates that the release does
not trust, and a time-stamping authority on 127.0.0.1."""
import os
import shutil
import tempfile

import pytest

from . import throwaway
from .authenticode import Certificate
from ..timestamps import Authority


@pytest.fixture(scope="session")
def strangers(work):
    """Two code signing certificates of throwaway authorities that the
    release does not trust."""
    folder = tempfile.mkdtemp(prefix="strangers.", dir=work)
    made = []
    for name in ("one", "two"):
        os.mkdir(os.path.join(folder, name))
        settings = throwaway(os.path.join(folder, name), f"salutation stranger {name}")
        made.append(Certificate.from_environment(settings))
    yield made
    shutil.rmtree(folder)


@pytest.fixture(scope="module")
def authority(work):
    """A throwaway time-stamping authority, answering until the tests that
    use it end."""
    folder = tempfile.mkdtemp(prefix="authority.", dir=work)
    made = Authority(os.path.join(folder, "authority"))
    yield made
    made.stop()
    shutil.rmtree(folder)
