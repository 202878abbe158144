# SPDX-License-Identifier: MIT
"""The suite's fixtures: the release under test and its plan, a held work
folder, throwaway keys, a time-stamping authority and sites served on
loopback, empty roots for the clients, and the README's commands. Each
tears down what it made, and stops what it started: a server, an agent."""
import itertools
import os
import shutil
import subprocess
import tempfile

import pytest

from . import lock, openpgp, proof, suite, tables, throwaway
from .plan import Plan
from .rotation import Rehearsal
from .timestamps import Authority

# Each fixture's folders, numbered in a test's folder: gpg-agent's socket
# goes in them, and its path must stay short.
numbers = itertools.count()


def given(request, option):
    value = request.config.getoption(option)
    if not value:
        pytest.fail(f"no {option} given: the suite's {request.node.name} needs a release,"
                    " as release/pipeline.py gives it")
    return value


@pytest.fixture(scope="session")
def plan(request):
    return Plan.load(given(request, "--plan"))


@pytest.fixture(scope="session")
def release(request):
    return os.path.realpath(given(request, "--release"))


@pytest.fixture(scope="module")
def stamping_authority(work):
    """A throwaway time-stamping authority (release/timestamps.py), answering
    until the tests that use it end."""
    folder = tempfile.mkdtemp(prefix="stamps.", dir=work)
    made = Authority(os.path.join(folder, "authority"))
    yield made
    made.stop()
    shutil.rmtree(folder)


@pytest.fixture(scope="session")
def twins(request):
    return os.path.realpath(given(request, "--twins"))


@pytest.fixture(scope="session")
def work(request):
    """The folder of this process's tests, in the session's (release/suite.py)."""
    return tempfile.mkdtemp(prefix="", dir=request.config.stash[suite.FOLDER])


@pytest.fixture
def folder(work):
    """A folder of the test's own, in the session's."""
    made = os.path.join(work, str(next(numbers)))
    os.mkdir(made)
    yield made
    lock.stop_agents(made)
    shutil.rmtree(made, ignore_errors=True)


@pytest.fixture
def say(request):
    """Says, in the suite's output, what a test found: its report carries
    it to the session that shows it (release/suite.py), from whichever
    process ran the test."""
    parts = request.node.module.__name__.split(".")
    where = parts[-2] if len(parts) > 2 else "release"

    def saying(text):
        request.node.user_properties.append(("said", f"{where}: {text}"))
    return saying


class Keys:
    """A set of throwaway keys, as the release takes them from the
    environment: its OpenPGP signer, and each channel's own keys."""

    def __init__(self, settings):
        self.settings = settings
        self.signer = openpgp.Signer.from_environment(settings)
        self.environment = dict(os.environ, **settings)


@pytest.fixture
def keys(folder):
    """keys(name): a new set of throwaway keys; keys(name, beside=k), a new
    OpenPGP key beside those of k, with their passphrase, as when the key
    is changed."""
    made = {}

    def making(name="salutation check", beside=None):
        where = beside.settings["GNUPGHOME"].rsplit("/", 1)[0] if beside else \
            os.path.join(folder, f"k{next(numbers)}")
        os.makedirs(where, exist_ok=True)
        made[where] = True
        return Keys(throwaway.make(where, name))
    yield making
    for where in made:
        subprocess.run(["gpgconf", "--kill", "all"],
                       env=dict(os.environ, GNUPGHOME=os.path.join(where, "gnupg")),
                       capture_output=True)


@pytest.fixture
def site(folder, plan):
    """site(name): a site of the test's own, its files where the home page
    has them, not yet served."""
    made = []

    def making(name, homepage=None):
        made.append(proof.Site(os.path.join(folder, "www", name),
                               homepage or plan.settings["homepage"]))
        return made[-1]
    yield making
    for each in made:
        each.stop()


@pytest.fixture
def root(folder):
    """root(): a new, empty root for a client, removed at the end with what
    ran on it: a client may start an agent on a keyring of its own."""
    made = []

    def making():
        path = os.path.join(folder, f"r{next(numbers)}")
        os.mkdir(path)
        made.append(path)
        return path
    yield making
    for path in made:
        lock.stop_agents(path)
        shutil.rmtree(path, ignore_errors=True)


@pytest.fixture(scope="session")
def readme():
    return proof.Readme()


@pytest.fixture(scope="session")
def rehearsal(release, plan, work):
    """The change of the signing key rehearsed (release/rotation.py): its
    releases A, B and C, published, and one of them served."""
    made = Rehearsal(release, plan, os.path.join(work, "rehearsal"))
    yield made
    made.site.stop()


@pytest.fixture(scope="session")
def clone(work):
    """A clone of the checkout, where the suite makes releases of its own,
    of the Windows target alone, without tests: their builds are its own."""
    folder = os.path.join(work, "clone")
    subprocess.run(["git", "clone", "-q", tables.TOP, folder], check=True)
    return folder
