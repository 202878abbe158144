# SPDX-License-Identifier: MIT
"""The release's image as users get it. It is pushed, as the maintainer
pushes it (RELEASING.md's lines), to Debian's registry, started on a free
port of 127.0.0.1; pulled with podman by the README's own lines: its key
fetched where the README puts it, its registries.d file and its policy as
they stand, with only the image's registry turned to the one on 127.0.0.1
(its name mapped to the one the signatures give) and each address to a
site there that serves what the home page would; and run. The index in the
registry names each platform once, with its annotations; the store signs
the index and each manifest; each architecture's image holds its .deb's
files alone, and runs the program as nobody. Refused, with podman's own
reason and no image kept: a policy that names another key, a store with no
signature, a layer changed in the registry. An unsigned release is signed
here by a throwaway key, which stands for the builder's."""
import contextlib
import dataclasses
import grp
import json
import os
import pwd
import re
import shlex
import shutil
import stat
import subprocess
import tempfile
import urllib.request

import pytest

from . import NOTE, checks, digest_of, entry_point, files, image_repository, layout, \
    platform_name, signatures
from .containers import CGROUP_HINT, Containers, Registry, run_image
from .. import lock, openpgp, proof, tables, throwaway
from ..plan import Plan

# Where the release holds the image, as it does where it proves itself
# with each client.
pytestmark = pytest.mark.holds("image")

# RELEASING.md's push of the image to its registry.
PUSH = (r"^ *skopeo copy (?P<options>.*) oci-archive:dist/(?P<archive>\S+):(?P<reference>\S+)"
        r" docker://(?P<image>[^\s:]+):(?P<tag>\S+)$")
# The README's key, and where it goes.
KEY = r"^ *curl .* -o (/etc/containers/[^ ]+) (https?://[^ ]+)$"
REGISTRIES_D = r"`/etc/containers/registries\.d/([^`/]+)`"


def pytest_generate_tests(metafunc):
    """Each architecture of the release's .deb packages, and so of its
    image."""
    if "arch" in metafunc.fixturenames:
        path = metafunc.config.getoption("--plan")
        if not path:
            raise pytest.UsageError("no --plan given: the image's proofs need the release's")
        metafunc.parametrize("arch", Plan.load(path).arches("deb"))


@dataclasses.dataclass
class Published:
    """The image in the registry, and the sites that serve its store and
    its key: the release's; one with no signature in the store; one that
    publishes another key in the release's place."""
    registry: Registry
    tools: Containers
    # The image's name on the registry on 127.0.0.1.
    here: str
    sites: dict
    index: bytes

    def inspect(self, reference):
        """A manifest or an index as the registry serves it, byte for
        byte."""
        return self.tools.checked("skopeo", "--registries.d", self.tools.registries_d, "inspect",
                                  "--raw", "--tls-verify=false", f"docker://{reference}")


def pushes(plan):
    """RELEASING.md's pushes of the image: for each, skopeo's options, the
    image's reference in the archive, and the tag it is pushed as."""
    found = [re.search(PUSH, line) for line in proof.Readme(
        os.path.join(tables.TOP, "RELEASING.md")).lines]
    found = [push for push in found if push]
    assert sorted(push["tag"] for push in found) == ["<version>", "latest"], \
        "RELEASING.md does not push the image by its version and as latest"
    for push in found:
        assert push["image"] == plan.settings["image"], \
            f"RELEASING.md pushes {push['image']}, not {plan.settings['image']}"
        assert push["archive"].replace("<version>", plan.version) == plan.path("image"), \
            f"RELEASING.md pushes {push['archive']}, not the release's {plan.path('image')}"
    return [(shlex.split(push["options"]), push["reference"].replace("<version>", plan.version),
             push["tag"].replace("<version>", plan.version)) for push in found]


@pytest.fixture(scope="module")
def published(release, plan, work):
    assert os.getuid() == 0, "the image's proofs need root, for podman"
    assert subprocess.run(["unshare", "--mount", "--pid", "--fork", "true"],
                          capture_output=True).returncode == 0, \
        "the image's proofs need mount and PID namespaces of their own (unshare --mount --pid)," \
        " which they cannot make here"
    folder = tempfile.mkdtemp(prefix="image.", dir=work)
    registry, sites = None, {}
    try:
        sites = {name: proof.Site(os.path.join(folder, "www", name), plan.settings["homepage"])
                 for name in ("release", "unsigned", "other")}
        store, keyring = tables.name("image-signatures"), tables.name("keyring")
        home = sites["release"].home
        if plan.has("image-signatures"):
            shutil.copytree(os.path.join(release, plan.path("image-signatures")),
                            os.path.join(home, store))
            shutil.copy(os.path.join(release, plan.path("keyring")), os.path.join(home, keyring))
        else:
            builder = openpgp.Signer.from_environment(
                throwaway.openpgp_key(os.path.join(folder, "builder"), "salutation builder"))
            signatures(os.path.join(release, plan.path("image")), plan.settings["image"],
                       plan.version, os.path.join(home, store), builder)
            with open(os.path.join(home, keyring), "wb") as file:
                file.write(builder.export(False))
        # What the source annotation names, where the release holds it.
        if plan.has("source"):
            shutil.copy(os.path.join(release, plan.path("source")), home)
        os.mkdir(os.path.join(sites["unsigned"].home, store))
        shutil.copy(os.path.join(home, keyring), sites["unsigned"].home)
        shutil.copytree(os.path.join(home, store), os.path.join(sites["other"].home, store))
        other = openpgp.Signer.from_environment(
            throwaway.openpgp_key(os.path.join(folder, "other"), "salutation other"))
        with open(os.path.join(sites["other"].home, keyring), "wb") as file:
            file.write(other.export(False))

        registry = Registry(folder)
        tools = Containers(os.path.join(folder, "push"))
        policy = tools.write("push-policy.json",
                             json.dumps({"default": [{"type": "insecureAcceptAnything"}]}))
        here = f"{registry.address}/{image_repository(plan.settings['image'])}"
        for options, reference, tag in pushes(plan):
            tools.checked("skopeo", "--policy", policy, "--registries.d", tools.registries_d,
                          "copy", *options, "--dest-tls-verify=false",
                          f"oci-archive:{os.path.join(release, plan.path('image'))}:{reference}",
                          f"docker://{here}:{tag}")
        contents = layout(os.path.join(release, plan.path("image")))
        top = json.loads(contents["index.json"])["manifests"][0]["digest"]
        yield Published(registry, tools, here, sites, contents[f"blobs/{top.replace(':', '/')}"])
    finally:
        if registry:
            registry.stop()
        for site in sites.values():
            site.stop()
        lock.stop_agents(folder)
        shutil.rmtree(folder, ignore_errors=True)


def fetch(url, path):
    try:
        with urllib.request.urlopen(url, timeout=60) as response:
            data = response.read()
    except OSError as error:
        raise AssertionError(f"cannot fetch {url}: {error}") from error
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as file:
        file.write(data)


@dataclasses.dataclass
class Pods:
    """A podman of a test's own, set up as the README says, and its policy."""
    tools: Containers
    policy: str
    here: str

    def pulling(self, *arguments):
        """podman's pull, under the policy."""
        return self.tools.podman_command("pull", "--tls-verify=false", "--signature-policy",
                                         self.policy, *arguments)

    def pulled(self, *arguments):
        self.tools.checked(*self.pulling(*arguments))


@pytest.fixture
def fresh(folder, published, plan, readme):
    """fresh(site): a podman of its own, knowing no image, for which the
    registry's image is the release's: its registries.d file, the README's
    with the loopback names, reads signatures from the site, served anew;
    its policy, the README's, requires the key that the README fetches,
    fetched from that site, the loopback name mapped to the image's."""
    image = plan.settings["image"]

    def making(name="release", **options):
        # A short path: podman takes no longer runroot than 50 characters.
        tools = Containers(os.path.join(folder, "c"), **options)
        site = published.sites[name].serve()
        lookaside = readme.block(r"^ *docker:$")
        assert f" {image}:" in lookaside, \
            f"the README's registries.d lines do not name the image {image}"
        tools.write(os.path.join(tools.registries_d, readme.match(REGISTRIES_D)[1]),
                    site.local(lookaside.replace(f" {image}:", f" {published.here}:")) + "\n")
        key_path, key_url = readme.match(KEY).groups()
        key = tools.folder + key_path
        fetch(site.local(key_url), key)
        try:
            entry = json.loads(readme.block(r"^ *\{$"))["transports"]["docker"][image]
        except (ValueError, KeyError) as error:
            raise AssertionError(f"the README's policy is not one for {image}") from error
        for requirement in entry:
            if requirement.get("keyPath") == key_path:
                requirement["keyPath"] = key
            requirement.setdefault("signedIdentity", {
                "type": "remapIdentity", "prefix": published.registry.address,
                "signedPrefix": image.split("/")[0]})
        policy = tools.write("policy.json", json.dumps({
            "default": [{"type": "reject"}], "transports": {"docker": {published.here: entry}}}))
        return Pods(tools, policy, published.here)
    return making


@pytest.mark.prove
def test_pushed(published, plan, say):
    """The registry serves the release's index by its version and as
    latest, byte for byte: the digest that its signatures sign."""
    for tag in (plan.version, "latest"):
        assert published.inspect(f"{published.here}:{tag}") == published.index, \
            f"the registry's {tag} is not the release's index, byte for byte"
    say(f"pushed {plan.version} and latest to the registry at {published.registry.address}, as"
        " RELEASING.md says, the index byte for byte the release's")


# How the pulled image runs: the tag, the runner asked for, and the
# runtime that podman is given.
RUNS = [("version", "podman", "runc"), ("latest", "podman", "runc"), ("version", "runc", "runc"),
        ("version", "podman", "/bin/false")]


@pytest.mark.prove
@pytest.mark.parametrize("tag, runner, runtime", RUNS, ids=[
    "podman runs the version", "podman runs latest", "runc runs the version",
    "runc runs it where podman cannot start a container"])
def test_pulled_and_run(fresh, plan, say, tag, runner, runtime):
    pods = fresh(runtime=runtime)
    reference = f"{pods.here}:{plan.version if tag == 'version' else tag}"
    pods.pulled(reference)
    ran = run_image(pods.tools, reference, say, runner)
    if runtime != "runc":
        assert ran == "runc", f"podman with the runtime {runtime} ran the image, it says"
    say(f"pulled {reference}, signed by the release's key, and {ran} ran it: its line, status 0")


@pytest.mark.prove
def test_no_cgroup_said(fresh, plan, say):
    """Where no cgroup is mounted, as in a chroot whose /sys is bound
    without what is mounted under it, the image runs as ever (as some
    machines' runc can), or its failure says why."""
    pods = fresh(unmounted=["/sys/fs/cgroup"])
    assert not pods.tools.cgroups(), "a cgroup is still mounted where the tools run"
    reference = f"{pods.here}:{plan.version}"
    pods.pulled(reference)
    try:
        ran = run_image(pods.tools, reference, say)
    except AssertionError as failed:
        assert CGROUP_HINT in str(failed), f"the image failed, but did not say why: {failed}"
        say(f"where no cgroup is mounted, the image fails, and says why: {CGROUP_HINT}")
    else:
        say(f"where no cgroup is mounted, {ran} runs the image all the same: its line, status 0")


@pytest.mark.prove
def test_index(published, release, plan, folder, say):
    found = checks.index_faults(published.index, plan)
    assert not found, "the index in the registry:\n" + "\n".join(found)
    notes = json.loads(published.index)["annotations"]
    if plan.has("source"):
        site = published.sites["release"].serve()
        copy = os.path.join(folder, "source")
        fetch(site.local(notes[NOTE + "source"]), copy)
        with open(copy, "rb") as fetched, \
                open(os.path.join(release, plan.path("source")), "rb") as source:
            assert fetched.read() == source.read(), \
                "the source annotation names a file that is not the release's source tarball"
    platforms = [platform_name(entry["platform"])
                 for entry in json.loads(published.index)["manifests"]]
    say(f"the index names each of the release's platforms once: {' '.join(platforms)}; its"
        f" source: {notes.get(NOTE + 'source', 'none')}")


@pytest.mark.prove
def test_store(published, plan, say):
    """The store as the site serves it: for the index, which podman and
    skopeo here do not check, and for each manifest, two signatures by the
    key, for the version and for latest, and nothing else."""
    digests = [digest_of(published.index)] + [
        entry["digest"] for entry in json.loads(published.index)["manifests"]]
    home = published.sites["release"].home
    keyring = os.path.join(home, tables.name("keyring"))
    # The first key of the release's, or the throwaway key that signs the
    # site of an unsigned one.
    first = plan.fingerprints[0] if plan.key else openpgp.fingerprints(keyring)[0]
    found = checks.store_faults(os.path.join(home, tables.name("image-signatures")), keyring,
                                digests, plan, first)
    assert not found, "the lookaside store:\n" + "\n".join(found)
    say(f"the lookaside store signs the index and each manifest, as {plan.settings['image']}:"
        f"{plan.version} and :latest")


def listing(folder):
    """Every entry of the folder, as `find -printf '%M %U:%G %P'` says it,
    sorted by path."""
    found = []
    for top, folders, names in os.walk(folder):
        for name in folders + names:
            status = os.lstat(os.path.join(top, name))
            path = os.path.relpath(os.path.join(top, name), folder)
            found.append((path, f"{stat.filemode(status.st_mode)} {status.st_uid}:"
                                f"{status.st_gid} {path}"))
    return [line for _, line in sorted(found)]


def wanted_listing():
    """The image's files, as packaging/installed says them, and the folders
    that hold them, 0755: all root's."""
    paths = {path: stat.S_IFREG | mode for _, path, mode in files()}
    for path in list(paths):
        while "/" in path:
            path = path.rsplit("/", 1)[0]
            paths[path] = stat.S_IFDIR | 0o755
    return [f"{stat.filemode(mode)} 0:0 {path}" for path, mode in sorted(paths.items())]


@pytest.mark.prove
def test_architecture(arch, fresh, release, plan, folder, say):
    """The architecture's image, pulled: its .deb's files that the image
    holds, byte for byte, and nothing else, its entry point the program,
    run by nobody."""
    pods = fresh()
    platform = tables.architecture(arch)["oci"]
    reference = f"{pods.here}:{plan.version}"
    pods.pulled("--platform", platform, reference)
    image = pods.tools.podman("image", "inspect", "--format", "{{.ID}}", reference)
    said = pods.tools.podman("image", "inspect", "--format",
                             "{{.Os}}/{{.Architecture}} {{.User}} {{json .Config.Entrypoint}}",
                             image)
    nobody = f"{pwd.getpwnam('nobody').pw_uid}:{grp.getgrnam('nogroup').gr_gid}"
    wanted = f"{'/'.join(platform.split('/')[:2])} {nobody} {json.dumps([entry_point()])}"
    assert said == wanted, f"{arch}'s image says '{said}', not '{wanted}'"
    mounted = pods.tools.podman("image", "mount", image)
    found = listing(mounted)
    assert found == wanted_listing(), \
        f"{arch}'s image holds, not the program and its licence alone:\n" + "\n".join(found)
    deb = os.path.join(release, plan.path("deb", arch))
    unpacked = os.path.join(folder, "deb")
    subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True)
    for packed, path, _ in files():
        with open(os.path.join(mounted, path), "rb") as held, \
                open(os.path.join(unpacked, packed), "rb") as packaged:
            assert held.read() == packaged.read(), \
                f"{arch}'s image's /{path} is not the one in {os.path.basename(deb)}"
    pods.tools.podman("image", "unmount", image)
    say(f"{arch}'s image, {platform}: its .deb's program and licence alone, run as {nobody}")


@contextlib.contextmanager
def layer_changed(published):
    """The layer of this machine's image changed where the registry keeps
    it, one byte, its size the same: the manifest and its signature stand.
    Changed back after."""
    native = tables.architecture(tables.native())["oci"]
    manifest = next(entry["digest"] for entry in json.loads(published.index)["manifests"]
                    if platform_name(entry["platform"]) == native)
    layer = json.loads(published.inspect(f"{published.here}@{manifest}"))["layers"][0]["digest"]
    blob = published.registry.blob(layer)
    assert os.path.isfile(blob), f"the registry keeps no layer {layer}"
    proof.tamper(blob)
    try:
        yield
    finally:
        proof.tamper(blob)


# Each pull that must be refused: the site its signatures and key come
# from, what is changed in the registry for it, and podman's reason.
REFUSALS = [
    ("a policy that names another key", "other", None,
     r"Source image rejected: None of the signatures were accepted, reasons: Invalid GPG"
     r" signature"),
    ("no signature in the store", "unsigned", None,
     r"Source image rejected: A signature was required, but no signature exists"),
    ("an image whose layer was changed", "release", layer_changed, r"[Dd]igest did not match"),
]


@pytest.mark.prove
@pytest.mark.parametrize("what, site, change, reason", REFUSALS, ids=[row[0] for row in REFUSALS])
def test_refused(published, fresh, plan, say, what, site, change, reason):
    pods = fresh(site)

    def nothing_kept():
        assert not pods.tools.images(), f"{what}: an image was kept"
    pull = pods.tools.command(*pods.pulling(f"{pods.here}:{plan.version}"))
    with change(published) if change else contextlib.nullcontext():
        proof.refused(what, reason, pull, say, nothing=nothing_kept, env=pods.tools.environment,
                      stdin=subprocess.DEVNULL)
