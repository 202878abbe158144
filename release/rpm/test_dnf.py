# SPDX-License-Identifier: MIT
"""The release's RPM repository, as a user meets it, with dnf itself, by
the README's own command: the published salutation.repo fetched from the
README's address, and used as it stands, with only the scheme, host and
port of each address in it turned to a server on 127.0.0.1 that serves the
release as its home page would. So its packages and its metadata are
checked against the published key (gpgcheck, repo_gpgcheck) as the file
says: `dnf install salutation` works, the program installed writes its
line and `rpm -V` finds it whole, a higher version comes with `dnf
upgrade`, and `dnf remove` takes it away. A changed package, and changed
metadata made to look whole, are each refused, with dnf's own reason, and
nothing installed. Each case starts afresh, with a root and a cache of its
own. An unsigned release is signed for the proof by a throwaway key, which
stands for the builder's, with the files that a signed release publishes.

And the change of the signing key, rehearsed (release/rotation.py): one
root set up at A by the README's command goes to B and then to C with `dnf
-y --refresh upgrade`, which takes the new key from the key's address;
then D, C with a higher package whose repository a stranger's key signed,
which that address does not serve, is refused, and nothing changes. Each
of A, B and C signs its package by its first key alone, and its metadata
by each of its keys.

Nothing of it keeps running: no gpg-agent of its keys, nor the one that
dnf starts on the keyring in its cache."""
import gzip
import os
import re
import shutil
import subprocess
import time
import urllib.request
import xml.etree.ElementTree as ElementTree

import pytest

from .. import lock, openpgp, output, pipeline, proof, tables
from . import REPO, copy, header, part

PACKAGE = tables.package("rpm")
NATIVE = tables.native()
# The README's command that adds the repository: where it puts the file,
# and the file's address.
SOURCE = r"^ *curl .* -o (/[^ ]+\.repo) (https?://[^ ]+)$"
# What dnf says of metadata whose signature the key it holds does not make.
BAD_SIGNATURE = r"repomd\.xml GPG signature verification error: Bad GPG signature"
# dnf makes /run/user/<uid> where it is missing, for gpg-agent's sockets:
# each dnf runs with a /run of its own, in a PID namespace of its own, so
# that neither that folder nor an agent outlives it.
APART = ("unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "sh", "-c",
         'mount -t tmpfs tmpfs /run && exec "$@"', "sh")
# The servers are this machine's: no proxy between.
UNPROXIED = {name: value for name, value in os.environ.items()
             if not name.lower().endswith("_proxy")}
# What a site of the channel's publishes: its repository, salutation.repo,
# and the key that it names.
PUBLISHED = [artifact for artifact, row in tables.ARTIFACTS.items()
             if row["channel"] == "rpm"] + ["key"]

# Where the release holds this machine's RPM package, as it does where it
# proves itself with each client.
pytestmark = pytest.mark.holds("rpm")


class Root:
    """An empty root for dnf and rpm, as a system of its own: its
    repositories where the README puts salutation.repo, its cache and its
    log its own, never at a prompt."""

    def __init__(self, path, source):
        self.path = path
        self.source = path + source
        os.makedirs(os.path.dirname(self.source))
        os.makedirs(os.path.join(path, "var", "log"))

    def dnf(self, *arguments):
        return [*APART, "dnf", "-y", f"--installroot={self.path}", "--releasever=1",
                f"--forcearch={tables.architecture(NATIVE)['rpm']}",
                f"--setopt=reposdir={os.path.dirname(self.source)}",
                f"--setopt=cachedir={self.path}/var/cache/dnf",
                f"--setopt=logdir={self.path}/var/log", *arguments]

    def run(self, *arguments):
        done = subprocess.run(self.dnf(*arguments), capture_output=True, text=True,
                              env=UNPROXIED)
        assert done.returncode == 0, \
            f"dnf {' '.join(arguments)} failed:\n{done.stdout}{done.stderr}"

    def installed(self):
        """The version and release of the package installed, if any."""
        done = subprocess.run(["rpm", f"--root={self.path}", "-q", "--qf",
                               "%{VERSION}-%{RELEASE}", PACKAGE], capture_output=True, text=True)
        return done.stdout if done.returncode == 0 else ""

    def program(self):
        return os.path.join(self.path, tables.installed("program", "rpm"))

    def holds(self, version):
        """The root has the package at version, and its program runs."""
        assert self.installed() == version, \
            f"{os.path.basename(self.path)}: {PACKAGE} '{self.installed()}' installed, not {version}"
        proof.writes_its_line(self.program())

    def nothing(self):
        assert not os.path.lexists(self.program()) and self.installed() == "", \
            f"{os.path.basename(self.path)}: something was installed"


def fetched(url, site):
    """What the site serves at the address url, localised."""
    local = site.local(url)
    try:
        with urllib.request.urlopen(local) as response:
            return response.read().decode()
    except OSError as error:
        raise AssertionError(f"cannot fetch {local}: {error}") from error


def added(root, readme, site):
    """The root, with the repository added as the README says: its file
    fetched from the README's address, served by the site, and kept with
    only its addresses turned to the site's."""
    path, url = readme.match(SOURCE).groups()
    made = Root(root, path)
    with open(made.source, "w", encoding="utf-8") as file:
        file.write(site.local(fetched(url, site)))
    return made


def publish(release, plan, site, keys, work):
    """At the site's home page, the release's RPM repository, the key and
    salutation.repo; an unsigned release's made again of its packages and
    signed by a throwaway key, which stands for the builder's."""
    if plan.key:
        for name in {path.split("/")[0] for artifact in PUBLISHED if artifact != "rpm"
                     for path in plan.paths(artifact)}:
            copying = shutil.copytree if os.path.isdir(os.path.join(release, name)) \
                else shutil.copy
            copying(os.path.join(release, name), os.path.join(site.home, name))
        return
    made = plan.but(targets=[NATIVE], key=True, certificate=False, checkout=False,
                    only=PUBLISHED)
    for path in made.paths("rpm"):
        shutil.copy(os.path.join(release, path), site.home)
    signed = pipeline.Release(tables.TOP, site.home, work, made, keys("builder").signer)
    pipeline.run_stages(signed, ["sign", "publish"], only=["rpm", "checksums"])


def agents_stopped(folder, say):
    """Every gpg-agent on a GnuPG home in the folder stopped, and none left
    running: those of the keys (those that dnf starts on the keyring in its
    cache die with it)."""
    lock.stop_agents(folder)
    for _ in range(50):
        left = lock.agents_on(folder)
        if not left:
            say("no gpg-agent left running")
            return
        time.sleep(0.1)
    pytest.fail(f"gpg-agents left running on its keys, processes {left}")


@pytest.mark.prove
def test_install_upgrade_remove(release, plan, site, root, keys, readme, folder, say):
    rpm = os.path.join(release, plan.path("rpm", NATIVE))
    home = site("release")
    publish(release, plan, home, keys, folder)
    made = added(root(), readme, home.serve())
    made.run("install", PACKAGE)
    version = header(rpm, "%{VERSION}-%{RELEASE}")
    assert made.installed() == version, f"installed version '{made.installed()}', not the release's"
    verified = subprocess.run(["rpm", f"--root={made.path}", "-V", PACKAGE], capture_output=True,
                              text=True)
    assert verified.returncode == 0, f"rpm -V finds the installed files changed:\n{verified.stdout}"
    proof.writes_its_line(made.program())
    say(f"installed {version}, found it whole with rpm -V, and ran it")

    # A throwaway copy of the package with a higher version, in a
    # repository of its own, signed by a throwaway key, on a site of its
    # own, as a second repository.
    higher = site("higher")
    upgrade = pipeline.Release(tables.TOP, higher.home, folder, plan.but(
        version=header(rpm, "%{VERSION}") + ".1", targets=[NATIVE], key=True,
        certificate=False, checkout=False, only=PUBLISHED), keys("upgrade").signer)
    copy(release, plan, upgrade)
    pipeline.run_stages(upgrade, ["sign", "publish"], only=["rpm", "checksums"])
    with open(upgrade.path("dnf-source"), encoding="utf-8") as file:
        text = higher.serve().local(file.read())
    with open(os.path.join(os.path.dirname(made.source), "higher.repo"), "w",
              encoding="utf-8") as file:
        file.write(re.sub(r"^\[(.+)\]$", r"[\1-higher]", text, count=1, flags=re.M))
    made.run("upgrade")
    assert made.installed() == f"{upgrade.plan.version}-1", \
        f"dnf upgrade did not take {upgrade.plan.version}-1"
    say(f"upgraded to {upgrade.plan.version}-1")
    made.run("remove", PACKAGE)
    made.nothing()
    say("removed")
    agents_stopped(folder, say)


def package_changed(home, plan, work):
    """One byte of the package changed near its end, in its payload, its
    size the same."""
    proof.tamper(os.path.join(home, plan.path("dnf"), plan.path("rpm", NATIVE)), -100)


def metadata_changed(home, plan, work):
    """The package list's summary changed, and repomd.xml made to name the
    list as it is, as a mirror that meant harm would: only the signature
    tells."""
    repodata = os.path.dirname(os.path.join(home, plan.path("dnf-metadata")))
    listed = part(home, plan, "primary")
    with gzip.open(listed, "rt", encoding="utf-8") as file:
        text, count = re.subn(r"<summary>[^<]*", "<summary>not what was released", file.read())
    assert count, f"{listed} holds no summary to change"
    primary = os.path.join(work, "primary.xml")
    with open(primary, "w", encoding="utf-8") as file:
        file.write(text)
    subprocess.run(["modifyrepo_c", "--mdtype=primary", primary, repodata], check=True,
                   capture_output=True)
    named = part(home, plan, "primary")
    index = ElementTree.parse(os.path.join(home, plan.path("dnf-metadata")))
    assert named != listed and output.sha256(named) == index.find(
        f"{REPO}data[@type='primary']/{REPO}checksum").text, \
        f"modifyrepo_c did not make {plan.path('dnf-metadata')} name the changed list"


# Each row: what is changed in a copy of the release's site, how, and
# dnf's refusal that must follow, {rpm} standing for the package's name.
TAMPERINGS = [
    ("a changed package", package_changed,
     r"{rpm}: Downloading successful, but checksum doesn't match"),
    ("changed metadata", metadata_changed, BAD_SIGNATURE),
]


@pytest.mark.prove
@pytest.mark.parametrize("what, change, refusal", TAMPERINGS, ids=[row[0] for row in TAMPERINGS])
def test_tampered(release, plan, site, root, keys, readme, folder, say, what, change, refusal):
    home = site(what.replace(" ", "-"))
    publish(release, plan, home, keys, folder)
    change(home.home, plan, folder)
    made = added(root(), readme, home.serve())
    proof.refused(what, refusal.format(rpm=re.escape(plan.path("rpm", NATIVE))),
                  made.dnf("install", PACKAGE), say, nothing=made.nothing, env=UNPROXIED)
    agents_stopped(folder, say)


def stranger_site(rehearsal, release, plan, work):
    """D: C's site, but with its RPM repository made again, of a higher
    version, and signed by the stranger's key, which the key's address
    does not serve."""
    sites = os.path.join(rehearsal.work, "www")
    shutil.copytree(os.path.join(sites, "C"), os.path.join(sites, "D"), symlinks=True)
    home = os.path.join(sites, "D", os.path.relpath(rehearsal.home_of("C"),
                                                    os.path.join(sites, "C")))
    last = rehearsal.releases["C"].plan
    made = pipeline.Release(tables.TOP, home, work, last.but(
        version=f"{plan.version}.4", epoch=last.epoch + 600, only=["rpm", "dnf", "dnf-metadata"]),
        rehearsal.stranger)
    # C's repository, copied: D's is made in its place.
    shutil.rmtree(made.path("dnf"))
    copy(release, plan, made)
    pipeline.run_stages(made, ["sign", "publish"], only=["rpm"])
    subprocess.run(["find", made.path("dnf"), "-exec", "touch", "-h", "-d",
                    f"@{made.plan.epoch}", "{}", "+"], check=True)


@pytest.mark.prove
def test_key_change(rehearsal, release, plan, root, readme, folder, say):
    versions = {name: f"{made.plan.version}-1" for name, made in rehearsal.releases.items()}
    rehearsal.current("A")
    made = added(root(), readme, rehearsal.site)
    made.run("install", PACKAGE)
    made.holds(versions["A"])
    say(f"A: set up by the README, and installed {versions['A']}")
    try:
        for name in ("B", "C"):
            rehearsal.current(name)
            made.run("--refresh", "upgrade")
            made.holds(versions[name])
            say(f"{name}: dnf --refresh upgrade took {versions[name]}")
        stranger_site(rehearsal, release, plan, folder)
        rehearsal.current("D")
        proof.refused("dnf upgrade of metadata signed by another key", BAD_SIGNATURE,
                      made.dnf("--refresh", "upgrade"), say, must_fail=False,
                      nothing=lambda: made.holds(versions["C"]), env=UNPROXIED)
    finally:
        rehearsal.current("A")
    agents_stopped(folder, say)


@pytest.mark.prove
def test_key_change_signatures(rehearsal, folder, say):
    keyring = os.path.join(folder, "keys.gpg")
    with open(keyring, "wb") as file:
        file.write(rehearsal.signer([rehearsal.k1, rehearsal.k2]).export(False))
    faults = []
    for name, made in rehearsal.releases.items():
        wanted, first = sorted(made.signer.fingerprints), made.signer.first
        metadata = made.path("dnf-metadata")
        by = openpgp.signed_by(keyring, f"{metadata}.asc", metadata)
        if by != wanted:
            faults.append(f"{name}: {made.plan.path('dnf-metadata')}.asc is signed by {by},"
                          f" not {wanted}")
        said = header(made.path("rpm", NATIVE), "%{RSAHEADER:pgpsig}")
        if not said.lower().endswith(f"key id {first[-16:].lower()}"):
            faults.append(f"{name}: the RPM is signed '{said}', not by the first key")
    assert faults == []
    say(f"{', '.join(rehearsal.releases)}: each RPM signed by its first key alone, and its"
        " metadata by each of its keys")
