# SPDX-License-Identifier: MIT
"""What the suite's tests share, beside its fixtures (release/conftest.py):
the program's line, a site served on loopback, the README's commands, a
file changed as a mirror that meant harm would change it, and the one way
to hold a client to its refusal."""
import functools
import http.server
import os
import re
import subprocess
import textwrap
import threading

import pytest

from . import tables
from .output import sha256
from .plan import Plan

LINE_FILE = os.path.join(tables.TOP, "tests", "line")


def line(windows=False):
    """The bytes the program writes: its line, as the tests state it, with
    the Windows console's CR LF where asked."""
    with open(LINE_FILE, "rb") as file:
        text = file.read()
    return text.replace(b"\n", b"\r\n") if windows else text


def writes_its_line(*command, windows=False):
    """The program, run with no input, writes its line and nothing else,
    and succeeds."""
    ran = subprocess.run([str(part) for part in command], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=100)
    wrote_its_line(ran, " ".join(map(str, command)), windows)


def wrote_its_line(ran, what, windows=False):
    """What ran (a subprocess.CompletedProcess, in bytes), the program or
    what runs it, wrote its line and nothing else, and succeeded."""
    assert (ran.returncode, ran.stdout, ran.stderr) == (0, line(windows), b""), \
        f"{what}: status {ran.returncode}, wrote {ran.stdout!r}" \
        f" and {ran.stderr!r} on standard error"


def tamper(path, offset=None):
    """One byte of the file changed, its size the same: in its middle, or at
    offset (from its end where negative)."""
    size = os.path.getsize(path)
    at = size // 2 if offset is None else offset % size
    with open(path, "r+b") as file:
        file.seek(at)
        byte = file.read(1)
        file.seek(at)
        file.write(bytes([byte[0] ^ 0xFF]))


def refused(what, pattern, command, say, nothing=None, must_fail=True, **options):
    """The command is refused: it fails (where must_fail: some clients only
    warn of a repository they cannot update, and go on with what they had),
    and says what the regular expression pattern finds; then nothing(),
    where given, holds that nothing came of it. Says the refusal, and
    returns what the command said."""
    done = subprocess.run([str(part) for part in command], capture_output=True, text=True,
                          **options)
    said = done.stdout + done.stderr
    assert not must_fail or done.returncode != 0, f"{what}: it was not refused:\n{said}"
    found = re.search(pattern, said)
    assert found, f"{what}: it was not refused as /{pattern}/ says:\n{said}"
    if nothing:
        nothing()
    start = said.rfind("\n", 0, found.start()) + 1
    end = said.find("\n", found.end())
    say(f"{what}: refused: {said[start:end if end >= 0 else None].strip()[:240]}")
    return said


class Readme:
    """The README's commands, as a user copies them."""

    def __init__(self, path=os.path.join(tables.TOP, "README.md")):
        with open(path, encoding="utf-8") as file:
            self.lines = file.read().split("\n")

    def match(self, pattern):
        """The first line that the regular expression finds."""
        for text in self.lines:
            found = re.search(pattern, text)
            if found:
                return found
        raise AssertionError(f"the README has no line like /{pattern}/")

    def block(self, pattern):
        """The indented block whose first line the regular expression finds,
        as a user copies it: to the first line that is not indented."""
        for at, text in enumerate(self.lines):
            if text.startswith("    ") and re.search(pattern, text):
                block = []
                for text in self.lines[at:]:
                    if text and not text.startswith("    "):
                        break
                    block.append(text)
                return textwrap.dedent("\n".join(block)).strip()
        raise AssertionError(f"the README has no block like /{pattern}/")


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *arguments):
        pass


class Site:
    """A site of the check's, a folder served over HTTP on 127.0.0.1 as the
    home page's host serves it: the home page's files go in home."""

    def __init__(self, root, homepage):
        self.root = root
        found = re.fullmatch(r"https?://[^/]+/*(.*[^/])?/*", homepage)
        assert found, f"{homepage} is no web address"
        self.home = os.path.join(root, found[1] or "")
        os.makedirs(self.home, exist_ok=True)
        self.servers = []
        self.port = None

    def serve(self):
        """Served anew, on a port of the system's choosing: a client that
        knew the last one knows nothing of this one."""
        server = http.server.ThreadingHTTPServer(
            ("127.0.0.1", 0), functools.partial(Quiet, directory=self.root))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.servers.append(server)
        self.port = server.server_address[1]
        return self

    def local(self, text):
        """The text with every web address's scheme, host and port turned
        to this server's, and nothing else changed."""
        return re.sub(r"https?://[^/ \"]+", f"http://127.0.0.1:{self.port}", text)

    def stop(self):
        for server in self.servers:
            server.shutdown()
            server.server_close()


def state(folder):
    """Every entry of the folder, if it is there, with its kind, mode, size,
    time and, for a file, its SHA-256; and the entries beside it that a
    release makes: what a release that leaves it alone leaves the same."""
    found = []
    if os.path.lexists(folder):
        for top, folders, names in os.walk(folder):
            for name in [""] + folders + names:
                path = os.path.join(top, name) if name else top
                status = os.lstat(path)
                found.append((os.path.relpath(path, folder), status.st_mode, status.st_size,
                              status.st_mtime_ns, sha256(path) if os.path.isfile(path) and
                              not os.path.islink(path) else None))
    parent, name = os.path.split(folder.rstrip("/"))
    return sorted(found), sorted(entry for entry in os.listdir(parent)
                                 if entry.startswith(f".{name}."))


def planned(config):
    """The release's plan, as the suite is given it, for a table of cases
    made of it (pytest_generate_tests)."""
    path = config.getoption("--plan")
    if not path:
        raise pytest.UsageError("no --plan given: the suite's tables of cases are made of a"
                                " release's plan, as release/pipeline.py gives it")
    return Plan.load(path)
