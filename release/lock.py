# SPDX-License-Identifier: MIT
"""One release at a time in a checkout, and the folders that a release and
its checks make for themselves, each held with flock by the process that
made it, and by what that process starts, for as long as they run. A
release killed where nothing cleans up (SIGKILL) leaves its folders
behind, and, where its checks ran outside a PID namespace of their own,
their throwaway gpg-agents running on them; gpg starts an agent with none
of its files open, so an agent holds nothing. A folder that no one holds
is a leftover of a run that is gone, and the next release removes it."""
import fcntl
import glob
import os
import shutil
import signal
import subprocess
import tempfile

from .run import fail, say

# Where the checks make their folders: gpg-agent's sockets go in them, so
# the path is short.
CHECK_FOLDERS = "/tmp/salutation-check"


def checkout(top):
    """Holds the checkout's lock, .release.lock at its top, beside its
    builds, as a checkout may have no .git; it names the release that
    holds it, which lets it go as it ends, however it ends. A second
    release stops here, having touched nothing. The lock is not handed to
    the programs the release starts: a daemon that a test starts (the
    virtual machine, a Wine server) and that outlived a release killed
    would hold it, and keep every later release out."""
    path = os.path.join(top, ".release.lock")
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o666)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        with open(path, encoding="utf-8") as file:
            holder = file.read().strip()
        fail(f"another release is running in this checkout (process {holder}): nothing was"
             " touched")
    os.ftruncate(descriptor, 0)
    os.write(descriptor, f"{os.getpid()}\n".encode())
    return descriptor


def hold(folder):
    """The folder, new, held until this process and what it starts end.
    Only a release clearing leftovers at the moment it was made could hold
    it first: then this fails, and that release removes it."""
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    os.set_inheritable(descriptor, True)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except BlockingIOError:
        fail(f"{folder} was taken for a leftover as it was made")
    return descriptor


def held_folder(prefix, **options):
    """A new folder, named prefix.XXXXXX, and held."""
    folder = tempfile.mkdtemp(prefix=os.path.basename(prefix) + ".",
                              dir=os.path.dirname(prefix), **options)
    hold(folder)
    return folder


def stop_agents(folder):
    """The gpg-agent of each GnuPG home in the folder stopped, wherever it
    is in it: those of throwaway keys, and those that a client starts on a
    keyring of its own, deep in a root. An agent makes private-keys-v1.d
    in its home as it starts."""
    for top, folders, _ in os.walk(folder):
        if "private-keys-v1.d" in folders:
            subprocess.run(["gpgconf", "--kill", "all"], env=dict(os.environ, GNUPGHOME=top),
                           capture_output=True)
            folders.clear()
    # An agent that started before /run/user/<uid> was made (a client may
    # make it) listens in its home, and gpgconf, which then looks there,
    # cannot reach it.
    for process in agents_on(folder):
        try:
            os.kill(process, signal.SIGTERM)
        except ProcessLookupError:
            pass


def agents_on(folder):
    """The processes of each gpg-agent that runs on a home in the folder,
    as its command line says (gpg-agent --homedir FOLDER/...)."""
    found = []
    for process in glob.glob("/proc/[0-9]*"):
        try:
            with open(f"{process}/cmdline", "rb") as file:
                line = file.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if line.startswith("gpg-agent") and f" --homedir {folder}/" in line:
            found.append(int(os.path.basename(process)))
    return found


def clear(*patterns):
    """Each folder of this user's that the patterns match and that no one
    holds removed, its agents first stopped, and named; those held are left
    alone."""
    for folder in sorted(path for pattern in patterns for path in glob.glob(pattern)):
        if os.path.islink(folder) or not os.path.isdir(folder) or \
                os.stat(folder).st_uid != os.getuid():
            continue
        # Taken, not only tried: a check that made it a moment ago, and holds
        # it not yet, then fails to, rather than lose it unseen.
        try:
            descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        except OSError:
            continue
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            os.close(descriptor)
            continue
        stop_agents(folder)
        shutil.rmtree(folder, ignore_errors=True)
        os.close(descriptor)
        say(f"removed {folder}, left by a release that was cut short")
