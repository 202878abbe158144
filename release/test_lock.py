# SPDX-License-Identifier: MIT
"""One release at a time in a checkout, and the next release clears what
one cut short left. In a clone of the checkout, releases of the Windows
target alone, without tests and unsigned (their checks make throwaway keys
all the same): a second release started while one builds stops at once,
naming the one that runs, and touches nothing, and the first one succeeds.
A release killed (SIGKILL, to its whole process group, which nothing
cleaning up sees) during its build, and one during its checks, leave dist/
as it was, and the next release removes every folder that they held; the
gpg-agents of their checks die with them, where the checks run in a PID
namespace of their own, and are stopped by the next release where they do
not. A release interrupted (SIGINT, as Ctrl-C sends it) leaves nothing
behind at all."""
import glob
import os
import signal
import subprocess
import time

import pytest

from . import lock, pipeline
from .proof import state

FAILING = "-DCMAKE_CXX_FLAGS=--no-such-flag"


@pytest.fixture(scope="module")
def releasing(clone):
    """start(log): a release of windows in the background, in a process
    group of its own, started as from a terminal, where Ctrl-C reaches it;
    what it says, in log; and run(*arguments): one in the foreground."""
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("SALUTATION_", "GNUPGHOME"))}
    command = [os.path.join(clone, "scripts", "release"), "--no-tests"]

    class Releasing:
        def start(self, log):
            with open(log, "w", encoding="utf-8") as file:
                return subprocess.Popen(["env", "--default-signal=INT", *command, "windows"],
                                        cwd=clone, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=file, stderr=subprocess.STDOUT, process_group=0)

        def run(self, *arguments):
            done = subprocess.run([*command, *arguments, "windows"], cwd=clone,
                                  env=environment, stdin=subprocess.DEVNULL, capture_output=True,
                                  text=True)
            return done.returncode, done.stdout + done.stderr
    return Releasing()


def waits_for(what, process, condition):
    """Waits until the condition holds, while the release runs, for at most
    ten minutes, as the machine may be busy."""
    for _ in range(1200):
        if condition():
            return
        assert process.poll() is None, f"{what}: the release ended first"
        time.sleep(0.5)
    raise AssertionError(f"{what}: not so after ten minutes")


def held(group, own):
    """The folders that the processes of the process group hold open, but
    the test's own. A process in a mount namespace of its own, in a chroot,
    names them from the root of that namespace: they are named here from
    its root, and each is the very folder it holds."""
    folders = set()
    for stat in glob.glob("/proc/[0-9]*/stat"):
        try:
            with open(stat, encoding="utf-8") as file:
                fields = file.read().rsplit(")", 1)[1].split()
            if int(fields[2]) != group:
                continue
            process = os.path.dirname(stat)
            root = os.readlink(f"{process}/root").rstrip("/")
            for descriptor in os.listdir(f"{process}/fd"):
                link = f"{process}/fd/{descriptor}"
                path = os.readlink(link)
                if root and path.startswith(root + "/"):
                    path = path[len(root):]
                if os.path.isdir(path) and path != own and \
                        os.path.samestat(os.stat(path), os.stat(link)):
                    folders.add(path)
        except (OSError, IndexError, ValueError):
            continue
    return sorted(folders)


def agents(folders):
    return [pid for folder in folders for pid in lock.agents_on(folder)]


def building(log):
    def holds(group, own):
        with open(log, encoding="utf-8") as file:
            return "release: windows\n" in file.read()
    return holds


def checking(log):
    """The release in the group runs its checks, and a gpg-agent runs on
    the folder of one of them."""
    def holds(group, own):
        return any(folder.startswith(lock.CHECK_FOLDERS + ".") and
                   "/" not in folder[len(lock.CHECK_FOLDERS):] and lock.agents_on(folder)
                   for folder in held(group, own))
    return holds


@pytest.mark.releases
def test_a_second_release_at_once_is_refused(releasing, clone, folder, say):
    dist = os.path.join(clone, "dist")
    log = os.path.join(folder, "first.log")
    first = releasing.start(log)
    waits_for("the first release builds", first, lambda: building(log)(None, None))
    before = state(dist)
    status, said = releasing.run()
    assert status != 0, "a second release at once was not refused"
    assert f"another release is running in this checkout (process {first.pid})" in said, \
        f"a second release at once was refused, but not as it should say: {said}"
    assert first.poll() is None, "a second release at once waited for the first to end"
    assert "release: windows\n" not in said, "a second release at once began to build"
    assert state(dist) == before, "a second release at once changed dist/"
    first.wait()
    with open(log, encoding="utf-8") as file:
        assert first.returncode == 0, \
            f"the first release failed while a second was refused: {file.read()}"
    say("a second release at once is refused at once, touching nothing, and the first one"
        " succeeds")


# Each way a release is cut short: once it does what the condition names,
# the signal sent to its process group, and whether it leaves folders
# behind for the next release to clear.
CUTS = [
    ("building", building, signal.SIGKILL, True),
    ("checking", checking, signal.SIGKILL, True),
    ("checking", checking, signal.SIGINT, False),
]


@pytest.mark.releases
@pytest.mark.parametrize("when, condition, cut, leaves", CUTS,
                         ids=[f"SIG{row[2].name[3:]} while {row[0]}" for row in CUTS])
def test_a_release_cut_short_leaves_nothing(releasing, clone, work, folder, say, when,
                                            condition, cut, leaves):
    what = f"a release cut short by {cut.name} while {when}"
    dist = os.path.join(clone, "dist")
    before = state(dist)
    log = os.path.join(folder, "cut.log")
    started = releasing.start(log)
    holds = condition(log)
    # Caught in the act: stopped, and seen still doing it, since a release
    # may move on between a look and a signal.
    while True:
        waits_for(what, started, lambda: holds(started.pid, work))
        os.killpg(started.pid, signal.SIGSTOP)
        if holds(started.pid, work):
            break
        os.killpg(started.pid, signal.SIGCONT)
    folders = held(started.pid, work)
    os.killpg(started.pid, cut)
    os.killpg(started.pid, signal.SIGCONT)
    started.wait()
    with open(log, encoding="utf-8") as file:
        assert started.returncode != 0, f"{what}: it succeeded: {file.read()}"
    if leaves:
        assert any("/.dist.new." in path for path in folders), \
            f"{what}: it held no new release beside dist/: {folders}"
        if when == "checking":
            # Its checks' agents die with them in a PID namespace of their
            # own, as the kernel ends each process in it, in a moment;
            # elsewhere they outlive them, for the next release to stop.
            for _ in range(50):
                if not agents(folders) or not pipeline.namespaced():
                    break
                time.sleep(0.1)
            outlived = agents(folders)
            assert bool(outlived) != pipeline.namespaced(), \
                f"{what}: agents on its folders {outlived}, where its checks ran" \
                f" {'in' if pipeline.namespaced() else 'outside'} a PID namespace of their own"
        # The next one fails early, as cheaply as a release can.
        status, said = releasing.run(FAILING)
        assert status != 0, f"{what}: the release after it did not fail as it should"
    left = [path for path in folders if os.path.exists(path)]
    assert not left, f"{what}: {left} is left"
    assert not agents(folders), f"{what}: agents still run on its folders: {agents(folders)}"
    assert state(dist) == before, f"{what}: dist/ changed"
    say(f"{what}: the {len(folders)} folders it held are gone, no agent runs on them, and"
        " dist/ is as it was")


@pytest.mark.releases
def test_a_leftover_that_no_one_holds_is_cleared(releasing, say):
    """A check's folder that no one holds, with an agent running on it, as a
    release killed outside a PID namespace leaves it: the next release stops
    the agent and removes the folder; one that is held it leaves alone."""
    left = lock.held_folder(lock.CHECK_FOLDERS)
    home = os.path.join(left, "gnupg")
    os.mkdir(home, 0o700)
    subprocess.run(["gpg-connect-agent", "/bye"], env=dict(os.environ, GNUPGHOME=home),
                   capture_output=True, check=True)
    assert lock.agents_on(left), "no agent started on the leftover"
    kept = lock.held_folder(lock.CHECK_FOLDERS)
    # Let go, as a holder killed lets go.
    for descriptor in os.listdir("/proc/self/fd"):
        try:
            if os.readlink(f"/proc/self/fd/{descriptor}") == left:
                os.close(int(descriptor))
        except OSError:
            continue
    status, said = releasing.run(FAILING)
    assert status != 0
    assert f"removed {left}, left by a release that was cut short" in said, said
    assert not os.path.exists(left) and not lock.agents_on(left), f"{left} is left"
    assert os.path.isdir(kept), f"{kept}, held, was removed"
    os.rmdir(kept)
    say("a leftover that no one holds is removed, its agent stopped; one that is held is left")


# Inside the namespaces of test_an_agent_whose_socket_moved_is_stopped: an
# agent on a home in the folder, /run/user/<uid> made after it started, as
# a tool may make it while the checks run, then the folder's agents
# stopped; says what is left running.
SOCKET_MOVED = """
import os, subprocess, sys, time
sys.path.insert(0, sys.argv[1])
from release import lock
folder = sys.argv[2]
home = os.path.join(folder, "gnupg")
os.mkdir(home, 0o700)
subprocess.run(["gpg-connect-agent", "/bye"], env=dict(os.environ, GNUPGHOME=home),
               capture_output=True, check=True)
if not lock.agents_on(folder):
    sys.exit("no agent started")
os.makedirs(f"/run/user/{os.getuid()}", 0o700)
lock.stop_agents(folder)
for _ in range(50):
    if not lock.agents_on(folder):
        break
    time.sleep(0.1)
sys.exit(f"agents left running: {lock.agents_on(folder)}" if lock.agents_on(folder) else 0)
"""


@pytest.mark.releases
def test_an_agent_whose_socket_moved_is_stopped(folder, say):
    """An agent that listens in its home, as it started before
    /run/user/<uid> was made, is stopped all the same, where gpgconf no
    longer finds it. In user, mount and PID namespaces of the test's own,
    with a /run of their own: nothing of the machine's is touched, and
    nothing outlives them."""
    top = os.path.dirname(os.path.dirname(os.path.abspath(lock.__file__)))
    ran = subprocess.run(["unshare", "--user", "--map-root-user", "--mount", "--pid", "--fork",
                          "--mount-proc", "sh", "-c", 'mount -t tmpfs tmpfs /run && exec "$@"',
                          "sh", "/usr/bin/python3", "-c", SOCKET_MOVED, top, folder],
                         stdin=subprocess.DEVNULL, capture_output=True, text=True)
    assert ran.returncode == 0, f"status {ran.returncode}: {ran.stderr.strip()}"
    say("an agent that listens in its home, as /run/user was made after it started, is stopped")
