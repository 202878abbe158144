# SPDX-License-Identifier: MIT
"""How the release runs another program, and how it fails: one line, what
failed and why."""
import os
import subprocess
import sys


class Failed(Exception):
    """What failed, and why: the one line that the release ends with."""


def fail(message):
    raise Failed(message)


def run(*command, quiet=False, check=True, **options):
    """Runs the command; returns what it wrote on standard output, as text.
    Where it fails, and check is set, so does the release, with what the
    command said on standard error (and, where quiet, on standard output
    too). A Ctrl-C reaches the command too, as it runs in this one's
    process group: it is waited for, so that what it cleans up is cleaned
    up, and then this one stops as well."""
    options.setdefault("text", True)
    stdout = subprocess.PIPE
    stderr = subprocess.STDOUT if quiet else subprocess.PIPE
    with subprocess.Popen([str(part) for part in command], stdout=stdout, stderr=stderr,
                          **options) as process:
        try:
            out, err = process.communicate()
        except KeyboardInterrupt:
            process.wait()
            raise
    if check and process.returncode != 0:
        said = (out if quiet else err) or ""
        fail(f"{' '.join(map(str, command))} failed with status {process.returncode}"
             + (f":\n{said.rstrip()}" if said.strip() else ""))
    return out if not quiet else ""


def passes(*command, **options):
    """Whether the command succeeds; what it says is not shown."""
    with subprocess.Popen([str(part) for part in command], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, **options) as process:
        try:
            return process.wait() == 0
        except KeyboardInterrupt:
            process.wait()
            raise


def shown(*command, **options):
    """Runs the command with its output shown as it comes, as a build's is;
    fails where it fails."""
    with subprocess.Popen([str(part) for part in command], **options) as process:
        try:
            status = process.wait()
        except KeyboardInterrupt:
            process.wait()
            raise
    if status != 0:
        fail(f"{' '.join(map(str, command))} failed with status {status}")


def say(message):
    print(f"release: {message}", flush=True)


def umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def main(body):
    """Runs body(), the release's; a failure ends it with one line."""
    try:
        body()
    except Failed as failure:
        print(f"release: {failure}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        print("release: interrupted", file=sys.stderr)
        sys.exit(130)
