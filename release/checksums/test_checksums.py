# SPDX-License-Identifier: MIT
"""SHA256SUMS names every file that users may fetch alone, each with its
right sum, and is signed by the published keys, which are exactly the keys
that sign the release; and, while the key changes, the README's checks of
a download pass with the old key alone and with the new one alone, and
fail with another."""
import os
import shutil
import subprocess

import pytest

from .. import openpgp, output, tables


def alone(release, plan):
    """Every file of the release but those of the artifacts that SHA256SUMS
    does not list: the repositories, whose own signed lists name their
    files, and the lists themselves."""
    unlisted = [path for artifact in plan.artifacts()
                if tables.ARTIFACTS[artifact]["summed"] == "no"
                for path in plan.paths(artifact)]
    return [path for path in output.files(release)
            if not any(path == other or path.startswith(other + "/") for other in unlisted)]


def faults(release, plan):
    return output.list_faults(release, plan.path("checksums"), alone(release, plan))


@pytest.mark.check
def test_every_file_is_summed(release, plan, say):
    assert faults(release, plan) == []
    say(f"SHA256SUMS names the {len(alone(release, plan))} files that users may fetch alone")


def edit(new):
    """The first line of SHA256SUMS changed."""
    def change(copy, plan):
        path = os.path.join(copy, plan.path("checksums"))
        with open(path, encoding="utf-8") as file:
            lines = file.readlines()
        with open(path, "w", encoding="utf-8") as file:
            file.writelines(new(lines[0]) if at == 0 else line for at, line in enumerate(lines))
    return change


def changed(copy, plan):
    """The first file that SHA256SUMS lists changed."""
    with open(os.path.join(copy, plan.path("checksums")), encoding="utf-8") as file:
        path = file.readline().split("  ", 1)[1].rstrip("\n")
    with open(os.path.join(copy, path), "ab") as file:
        file.write(b"\0")


def listed(artifact):
    """A file of the repositories named in SHA256SUMS too."""
    def change(copy, plan):
        path = os.path.join(copy, plan.path("checksums"))
        inside = os.path.join(plan.paths(artifact)[0], output.files(
            os.path.join(copy, plan.paths(artifact)[0]))[0])
        with open(path, "a", encoding="utf-8") as file:
            file.write(f"{output.sha256(os.path.join(copy, inside))}  {inside}\n")
    return change


MUTATIONS = [
    pytest.param("a line malformed", edit(lambda line: line.replace("  ", " ", 1)),
                 "is no line of sha256sum's", id="a line malformed"),
    pytest.param("a line dropped", edit(lambda line: ""), "SHA256SUMS lacks",
                 id="a line dropped"),
    pytest.param("a file changed", changed, "SHA256SUMS gives", id="a file changed"),
    pytest.param("a repository's file listed", listed("apt"), "SHA256SUMS holds",
                 marks=pytest.mark.holds("apt"), id="a repository's file listed"),
]


@pytest.mark.check
@pytest.mark.parametrize("what, change, said", MUTATIONS)
def test_a_fault_is_found(release, plan, folder, what, change, said):
    copy = os.path.join(folder, "release")
    shutil.copytree(release, copy, symlinks=True)
    change(copy, plan)
    found = faults(copy, plan)
    assert any(said in fault for fault in found), f"{what}: found {found}"


def sqv(keyring, signature, data):
    return subprocess.run(["sqv", "--keyring", keyring, signature, data],
                          capture_output=True).returncode == 0


@pytest.mark.check
def test_signed_by_the_published_keys(release, plan, folder, keys, say):
    """Each key file holds exactly the keys that sign the release; sqv takes
    SHA256SUMS.asc with the published keyring, and not a signature by
    another key."""
    if not plan.key:
        assert not plan.has("checksums-signature") and not plan.has("keyring")
        say("unsigned: no signature of SHA256SUMS, and no key")
        return
    wanted = sorted(key.upper() for key in plan.fingerprints)
    for artifact in ("key", "keyring"):
        assert openpgp.fingerprints(os.path.join(release, plan.path(artifact))) == wanted
    keyring = os.path.join(release, plan.path("keyring"))
    sums = os.path.join(release, plan.path("checksums"))
    assert sqv(keyring, os.path.join(release, plan.path("checksums-signature")), sums)
    other = os.path.join(folder, "SHA256SUMS")
    shutil.copy(sums, other)
    keys("salutation other").signer.detached(other)
    assert not sqv(keyring, other + ".asc", other), "sqv takes a signature by another key"
    say("SHA256SUMS.asc: signed by the published keys, and not by another; the key files hold"
        f" the release's keys, {' '.join(wanted)}")


@pytest.mark.prove
def test_each_rehearsed_release_publishes_its_keys_alone(rehearsal, say):
    """A, B and C each publish exactly the keys that sign it, and each of
    them signs its SHA256SUMS."""
    both = sorted([rehearsal.k1, rehearsal.k2])
    for name, wanted in (("A", [rehearsal.k1]), ("B", both), ("C", [rehearsal.k2])):
        release = rehearsal.releases[name]
        home, plan = release.folder, release.plan
        for artifact in ("key", "keyring"):
            assert openpgp.fingerprints(os.path.join(home, plan.path(artifact))) == wanted, \
                f"{name} publishes in {plan.path(artifact)} other keys than {wanted}"
        assert openpgp.signed_by(os.path.join(rehearsal.home_of("B"), plan.path("keyring")),
                                 os.path.join(home, plan.path("checksums-signature")),
                                 os.path.join(home, plan.path("checksums"))) == wanted, \
            f"{name}'s SHA256SUMS.asc is not signed by exactly {wanted}"
    say("A, B and C publish their keys alone, and each of them signs its SHA256SUMS")


@pytest.mark.prove
def test_the_readme_checks_pass_with_either_key(rehearsal, readme, folder, say):
    """While B is current, each of the README's checks of SHA256SUMS.asc
    passes with the key as A published it (K1 alone) and as C does (K2
    alone), and fails with a stranger's; gpg reads the key imported."""
    commands = [readme.match(rf"^ *({tool} .*SHA256SUMS\.asc SHA256SUMS.*)$")[1]
                for tool in ("sqv", "gpgv", "gpg")]
    b = rehearsal.releases["B"]
    keyrings = {"A": rehearsal.home_of("A"), "C": rehearsal.home_of("C"), "a stranger": None}
    for name, site in keyrings.items():
        where = os.path.join(folder, name.replace(" ", "-"))
        home = os.path.join(where, "gnupg")
        os.makedirs(home, mode=0o700)
        for artifact in ("checksums", "checksums-signature"):
            shutil.copy(os.path.join(b.folder, b.plan.path(artifact)), where)
        for artifact, armor in (("key", True), ("keyring", False)):
            target = os.path.join(where, b.plan.path(artifact))
            if site:
                shutil.copy(os.path.join(site, b.plan.path(artifact)), target)
            else:
                with open(target, "wb") as file:
                    file.write(rehearsal.stranger.export(armor))
        environment = dict(os.environ, GNUPGHOME=home)
        subprocess.run(["gpg", "--batch", "--quiet", "--import", b.plan.path("key")], cwd=where,
                       env=environment, capture_output=True, check=True)
        for command in commands:
            passed = subprocess.run(["bash", "-c", command], cwd=where, env=environment,
                                    capture_output=True).returncode == 0
            assert passed == (site is not None), \
                f"{command}: {'fails' if site else 'passes'} at B with the key as {name} has it"
        subprocess.run(["gpgconf", "--kill", "all"], env=environment, capture_output=True)
    say(f"B's SHA256SUMS.asc: the README's {len(commands)} commands pass with K1 alone and"
        " with K2 alone, and fail with another key")
