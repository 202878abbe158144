# SPDX-License-Identifier: MIT
"""Where the Windows packages keep the program: in the zip's one folder and
in the installer's, as packaging/installed puts it."""
import re

from .. import tables

# The program's path in the zip's folder, and its name without its ending:
# the command that Windows finds it by, and the name that the signature,
# winget and Scoop give it.
PROGRAM = tables.installed("exe", "zip")
NAME = PROGRAM.rsplit("/", 1)[-1].removesuffix(".exe")


def segment(publisher):
    """winget's segment of the package's identifier for a publisher: its
    name without spaces."""
    return re.sub(r"\s+", "", publisher)


def identifier(publisher):
    """The package's winget identifier, which must never change: winget
    takes a new one for a new package. The table's names of the manifests
    hold it too, as {segment}.salutation."""
    return f"{segment(publisher)}.{NAME}"


def values(settings):
    """What the table's names of winget's manifests take: the publisher's
    segment, and its first letter in lower case, as winget's repository
    lays out its folders."""
    if not settings.get("publisher"):
        return {}
    return {"segment": segment(settings["publisher"]),
            "letter": segment(settings["publisher"])[0].lower()}


def top(version):
    """The zip's one folder."""
    return tables.folder("windows-archive", version)


def member(version):
    """The program, as the zip of the version names it."""
    return f"{top(version)}/{PROGRAM}"


def is_program(name):
    """Whether a zip's member is the program, in whichever folder."""
    return name.split("/", 1)[-1] == PROGRAM
