# SPDX-License-Identifier: MIT
"""The release's command line: what it refuses, with one line that says
why, before it touches anything; and --needs, which reads every needs
file, the channels' among them, before Python is there to read them."""
import os
import subprocess

import pytest

from . import tables

RELEASE = os.path.join(tables.TOP, "scripts", "release")

# Each command line refused, and what the release must say.
REFUSED = [
    (["--output"], "release: --output names no folder (usage: release "),
    (["--no-such-option"], "release: no such option: --no-such-option (usage: release "),
    (["no-such-target"], "release: no such target: no-such-target (native, windows, arm64"),
    (["--needs", "no-such-target"], "release: no such target: no-such-target (native, windows,"),
]


@pytest.mark.check
@pytest.mark.parametrize("arguments, said", REFUSED, ids=[" ".join(row[0]) for row in REFUSED])
def test_a_command_line_refused(arguments, said, folder):
    done = subprocess.run([RELEASE, *arguments], cwd=folder, capture_output=True, text=True,
                          stdin=subprocess.DEVNULL)
    assert done.returncode != 0 and done.stdout == "" and \
        done.stderr.splitlines() == [done.stderr.strip()] and done.stderr.startswith(said), \
        f"{arguments}: status {done.returncode}, said {done.stdout + done.stderr!r}"
    assert os.listdir(folder) == [], f"{arguments}: it made {os.listdir(folder)}"


def needs(*arguments):
    return subprocess.run([RELEASE, "--needs", *arguments], capture_output=True, text=True,
                          check=True).stdout.split()


@pytest.mark.check
def test_needs_names_each_part(say):
    """Each channel's packages, each target's, and those of the tests where
    they run; an architecture's names put in for its cross compiler."""
    every = needs()
    for channel in tables.CHANNELS:
        path = os.path.join(tables.TOP, "release", channel, "needs")
        if os.path.exists(path):
            with open(path, encoding="utf-8") as file:
                lines = [line.split() for line in file if line.strip() and line[0] != "#"]
            for when, *packages in lines[1:]:
                if "windows" in when.split("+") or when in ("release", "tests"):
                    assert set(packages) <= set(every), f"{channel}'s {packages} not needed"
    arm64 = tables.architecture("arm64")
    assert {f"g++-{arm64['triplet']}", "musl-dev:arm64", "qemu-user-static"} <= set(
        needs("--no-tests", "arm64"))
    assert "python3-pyte" in every and "python3-pyte" not in needs("--no-tests")
    assert "g++-mingw-w64-i686" not in needs("native")
    say(f"--needs names the {len(every)} packages that a release of every target needs")
