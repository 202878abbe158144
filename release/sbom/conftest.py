# SPDX-License-Identifier: MIT
"""The SBOM channel's own fixture: the CycloneDX project's own library
installed as its lockfile pins it, out of the npm registry, and the
channel's validator that runs it."""
import os
import shutil
import subprocess
import tempfile

import pytest

VALIDATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "validator")


def cache(folder):
    """npm's cache, where this user may write to it; else, as where the
    release is made again by another user, whose HOME is the caller's, a
    cache of the validator's own."""
    said = subprocess.run(["npm", "config", "get", "cache"], capture_output=True, text=True,
                          cwd=folder).stdout.strip()
    there = said
    while there and not os.path.exists(there):
        there = os.path.dirname(there)
    return said if there and os.access(there, os.W_OK) else os.path.join(folder, "npm-cache")


@pytest.fixture(scope="session")
def validate(work):
    """validate(paths): what the validator finds wrong with each SBOM, one
    fault a line. It is installed into the session's folder by npm ci, from
    npm's cache where that holds it (cache()): the ajv packages that the
    library validates with are named dependencies, and every other optional
    one is left out, a native XML library among them; no package's scripts
    run."""
    folder = tempfile.mkdtemp(prefix="validator.", dir=work)
    for name in os.listdir(VALIDATOR):
        shutil.copy(os.path.join(VALIDATOR, name), folder)
    installed = subprocess.run(["npm", "ci", "--omit=optional", "--ignore-scripts",
                                "--prefer-offline", "--no-audit", "--no-fund",
                                f"--cache={cache(folder)}"],
                               cwd=folder, capture_output=True, text=True)
    if installed.returncode != 0:
        pytest.fail(f"npm ci of the validator failed:\n{installed.stdout}{installed.stderr}")

    def validating(paths):
        done = subprocess.run(["node", os.path.join(folder, "validate.js"), *paths],
                              capture_output=True, text=True)
        faults = done.stderr.splitlines()
        if done.returncode != 0 and not faults:
            faults = [f"the validator ended with {done.returncode}, and said nothing"]
        elif len(done.stdout.splitlines()) + len(faults) != len(paths):
            faults.append(f"the validator said {done.stdout!r} of {len(paths)} SBOMs")
        return faults
    yield validating
    shutil.rmtree(folder)
