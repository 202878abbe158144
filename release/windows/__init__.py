# SPDX-License-Identifier: MIT
"""The Windows installs: the signed .exe, the zip, the installer, and the
manifests for winget and Scoop."""
import re


def segment(publisher):
    """winget's segment of the package's identifier for a publisher: its
    name without spaces."""
    return re.sub(r"\s+", "", publisher)


def identifier(publisher):
    """The package's winget identifier, which must never change: winget
    takes a new one for a new package."""
    return f"{segment(publisher)}.salutation"


def values(settings):
    """What the names of winget's manifests take: the publisher's segment,
    and its first letter, in lower case, as winget's repository lays out
    its folders."""
    if not settings.get("publisher"):
        return {}
    return {"segment": segment(settings["publisher"]),
            "letter": segment(settings["publisher"])[0].lower()}
