# SPDX-License-Identifier: MIT
"""The APT channel's fixtures: the release's repository, signed, as its
checks and proofs take it; sites that publish it, or copies of it; and
roots for apt, set up as the README says."""
import os

import pytest

from .copies import Signed
from .roots import AptRoot, Readme, mount_namespace


@pytest.fixture(scope="session")
def signed(release, plan, work):
    made = os.path.join(work, "apt")
    os.mkdir(made)
    return Signed(release, plan, made)


@pytest.fixture(scope="session")
def apt_readme(readme):
    return Readme(readme)


@pytest.fixture
def apt_root(root):
    """apt_root(): a new root for apt."""
    mount_namespace()
    return lambda: AptRoot(root())


@pytest.fixture
def published(site, signed):
    """published(name): a site that publishes the release's repository,
    served."""
    def making(name):
        made = site(name)
        signed.copy(made.home)
        return made.serve()
    return making
