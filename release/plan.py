# SPDX-License-Identifier: MIT
"""The plan of a release: every file it holds, named before anything is
made, from packaging/artifacts and the release's targets, keys and source.
The stages make what it names, and the checks read it rather than look
around the release."""
import dataclasses
import importlib
import json

from . import tables


@dataclasses.dataclass
class Plan:
    version: str
    epoch: int
    # Debian's names of its Linux architectures, and windows.
    targets: list
    key: bool = False
    # The fingerprints of the OpenPGP keys that sign it, where it is signed.
    fingerprints: list = None
    certificate: bool = False
    # Whether the provenance's key signs it (release/provenance).
    provenance: bool = False
    checkout: bool = False
    # What the builds say of the packages: the home page, the maintainer,
    # the publisher, the image's name, the summary; and the commit it is
    # made from, where it is made from a git checkout (release/pipeline.py).
    settings: dict = dataclasses.field(default_factory=dict)
    # Where given, the only artifacts it may hold: a copy of a release that
    # holds some of its files alone.
    only: list = None

    @property
    def linux(self):
        return [target for target in self.targets if target != "windows"]

    def values(self):
        """What the artifacts' names take beside the version and the
        architecture: the builds' settings, and what each channel makes of
        them (its values(settings))."""
        found = dict(self.settings)
        for channel in tables.CHANNELS:
            made = getattr(importlib.import_module(f"release.{channel}"), "values", None)
            if made:
                found.update(made(self.settings))
        return found

    def arches(self, artifact):
        """For each of the artifact's files, its architecture (None where
        it has none), as its row's `per` says."""
        per = tables.ARTIFACTS[artifact]["per"]
        if per == "release":
            return [None]
        if per == "windows":
            return [None] if "windows" in self.targets else []
        return [arch for arch in self.linux if tables.architecture(arch)[per]]

    def has(self, artifact):
        """Whether the release holds the artifact: its `per` names some,
        and it has what its `when` needs."""
        row = tables.ARTIFACTS[artifact]
        if self.only is not None and artifact not in self.only:
            return False
        flags = {"key": self.key, "certificate": self.certificate,
                 "provenance": self.provenance, "checkout": self.checkout}
        needs = row["when"].split("+") if row["when"] else []
        return bool(self.arches(artifact)) and all(
            flags[need] if need in flags else self.has(need) for need in needs)

    def paths(self, artifact):
        """The artifact's paths in the release, one for each architecture
        it is made for: none where the release does not hold it."""
        if not self.has(artifact):
            return []
        values = self.values()
        return [tables.name(artifact, self.version, arch, **values)
                for arch in self.arches(artifact)]

    def path(self, artifact, arch=None):
        """The artifact's one path, or its architecture's."""
        if not self.has(artifact) or (arch or None) not in self.arches(artifact):
            raise KeyError(f"the release holds no {artifact}" + (f" for {arch}" if arch else ""))
        return tables.name(artifact, self.version, arch, **self.values())

    def artifacts(self, channel=None, made=None):
        """The artifacts the release holds, in the table's order: of a
        channel, or made at a stage, where given."""
        return [artifact for artifact, row in tables.ARTIFACTS.items()
                if self.has(artifact) and channel in (None, row["channel"])
                and made in (None, row["made"])]

    def top(self):
        """Every name at the release's top."""
        return {path.split("/")[0] for artifact in self.artifacts()
                for path in self.paths(artifact)}

    def save(self, path):
        with open(path, "w", encoding="utf-8") as file:
            json.dump(dataclasses.asdict(self), file, indent=1)

    @classmethod
    def load(cls, path):
        with open(path, encoding="utf-8") as file:
            return cls(**json.load(file))

    def but(self, **changes):
        """The same plan with some values changed: a copy's, at another
        version, or of fewer targets."""
        return dataclasses.replace(self, **changes)
