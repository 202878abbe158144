# SPDX-License-Identifier: MIT
"""The Windows channel's own fixtures: certificates that the release does
not trust."""
import os
import shutil
import tempfile

import pytest

from . import throwaway
from .authenticode import Certificate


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
