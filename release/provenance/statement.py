# SPDX-License-Identifier: MIT
"""What the release says of itself: an in-toto Statement v1 whose subjects
are the files that SHA256SUMS lists, each with its SHA-256, and whose SLSA
provenance v1 predicate says what was built from what, and how: the
source (the commit, and the source tarball's digest where the release
holds it), the command and the builds' settings, the builder, and the
Debian packages that the release needs, as dpkg reports them on the
builder.

The same release gives the same bytes from any builder, but for what
the predicate must say of the build itself: the Debian packages' versions,
and which are installed (npm where nodejs brings none), in
buildDefinition.resolvedDependencies; and runDetails.metadata.invocationId,
the builder's host name and the run's own work folder."""
import base64
import json
import os
import socket
import urllib.parse

from .. import pipeline, tables
from ..output import sha256
from ..run import run
from .certificates import WANTED


def listed(path):
    """Each file that the list of checksums at path names, with its
    SHA-256, in its order."""
    with open(path, encoding="utf-8") as file:
        return [tuple(reversed(line.rstrip("\n").split("  ", 1))) for line in file]


def purl(package, version, architecture):
    quote = urllib.parse.quote
    return f"pkg:deb/debian/{quote(package)}@{quote(version, safe='')}?arch={quote(architecture)}"


def packages(release):
    """The Debian packages that the release needs, for its targets and its
    tests, as dpkg reports them here: each a purl, sorted."""
    named = ["native" if target == tables.native() else target for target in release.plan.targets]
    said = run("dpkg-query", "-W", "-f", "${Package}\t${Version}\t${Architecture}\n",
               *pipeline.needs(release.top, release.tests, named))
    return sorted({purl(*line.split("\t")) for line in said.splitlines() if line})


def made(release):
    """The statement of the release, whose files SHA256SUMS lists already."""
    plan = release.plan
    home = plan.settings["homepage"].rstrip("/") + "/"
    sources = []
    if plan.settings.get("commit"):
        sources.append({"name": "source", "digest": {"gitCommit": plan.settings["commit"]}})
    if plan.has("source"):
        sources.append({"name": plan.path("source"),
                        "uri": urllib.parse.urljoin(home, plan.path("source")),
                        "digest": {"sha256": sha256(release.path("source"))}})
    named = ["native" if target == tables.native() else target for target in plan.targets]
    return {
        "_type": WANTED["statementType"],
        "subject": [{"name": path, "digest": {"sha256": digest}}
                    for path, digest in listed(release.path("checksums"))],
        "predicateType": WANTED["predicateType"],
        "predicate": {
            "buildDefinition": {
                "buildType": urllib.parse.urljoin(home, "provenance/v1"),
                "externalParameters": {
                    "command": ["scripts/release", *([] if release.tests else ["--no-tests"]),
                                *named],
                    "targets": plan.targets,
                    "settings": {key: value for key, value in plan.settings.items()
                                 if key != "commit"},
                },
                "internalParameters": {"version": plan.version, "epoch": plan.epoch},
                "resolvedDependencies": sources + [{"uri": each} for each in packages(release)],
            },
            "runDetails": {
                "builder": {"id": urllib.parse.urljoin(home, "release")},
                "metadata": {"invocationId": f"{socket.gethostname()}:"
                                             f"{os.path.basename(release.work)}"},
            },
        },
    }


def payload(statement):
    """The statement's bytes, as they are signed: keys sorted, no spaces."""
    return json.dumps(statement, sort_keys=True, separators=(",", ":")).encode()


def decoded(bundle):
    """The statement that a bundle (as JSON) signs."""
    return json.loads(base64.b64decode(bundle["dsseEnvelope"]["payload"]))
