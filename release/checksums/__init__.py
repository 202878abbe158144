# SPDX-License-Identifier: MIT
"""What a user checks a download with: the public keys, salutation.asc in
ASCII armour, as rpm and gpg read it, and salutation.gpg, a keyring, as
apt's signed-by and sqv read it, each with every key that signs; and
SHA256SUMS, the SHA-256 of every file that users may fetch alone (all but
the repositories', whose own signed lists name each of their files),
signed by each key, SHA256SUMS.asc."""
import os

from .. import output, tables


def publish(release):
    for artifact, armor in (("key", True), ("keyring", False)):
        if release.plan.has(artifact):
            with open(release.path(artifact), "wb") as file:
                file.write(release.signer.export(armor))


def summed(release):
    """Every file of the release that SHA256SUMS lists, by its path."""
    listed = [path for artifact in release.plan.artifacts()
              if tables.ARTIFACTS[artifact]["summed"] == "yes"
              for path in release.plan.paths(artifact)]
    found = []
    for path in listed:
        full = os.path.join(release.folder, path)
        found += [os.path.join(path, name) for name in output.files(full)] \
            if os.path.isdir(full) else [path]
    return sorted(found, key=lambda path: path.encode())


def sum(release):
    if not release.plan.has("checksums"):
        return
    with open(release.path("checksums"), "w", encoding="utf-8") as file:
        file.writelines(f"{output.sha256(os.path.join(release.folder, path))}  {path}\n"
                        for path in summed(release))
    if release.plan.has("checksums-signature"):
        release.signer.detached(release.path("checksums"))
