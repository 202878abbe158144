# SPDX-License-Identifier: MIT
"""The tools of containers as the image's proofs run them: podman, runc and
skopeo, each in mount and PID namespaces of its own, so that nothing they
start (conmon, a monitor's cleanup, an agent) outlives them, and so that
what they keep where no option moves it (containers' cache in
/var/lib/containers, runc's state in /run/runc as podman cleans up after a
container, big files in /var/tmp) lands in folders of the test's, bound
over those folders in that namespace alone. Nothing of this machine's is
read: its settings of podman, its registries, its policy. And Debian's
registry, docker-registry, serving on a free port of 127.0.0.1."""
import json
import os
import re
import subprocess
import time

from .. import proof

# Where the tools keep what no option moves.
HIDDEN = ("/var/lib", "/var/tmp", "/run")
# sh -c INSIDE sh FOLDER PATH ... -- PATH ... -- COMMAND...: each FOLDER
# bound over its PATH, each PATH after the first -- unmounted, with what is
# mounted under it, then COMMAND run.
INSIDE = ('set -e; while [ "$1" != -- ]; do mount --bind "$1" "$2"; shift 2; done; shift;'
          ' while [ "$1" != -- ]; do umount -R "$1"; shift; done; shift; exec "$@"')
# Where the image's run fails and no cgroup is mounted, which a chroot lacks
# unless /sys is bound with what is mounted under it. Some machines' runc
# runs it all the same, and podman only warns.
CGROUP_HINT = ("no cgroup is mounted here: in a chroot, mount /sys recursively (mount --rbind),"
               " with /sys/fs/cgroup")
# CAP_SYS_RESOURCE, without which runc cannot give a container the limits
# that podman asks for, above this machine's.
SYS_RESOURCE = 24


class Containers:
    """A podman of its own, knowing no image, and the other tools beside
    it, all in the folder: each call runs in namespaces of its own, with
    the folders given unmounted there too (as a chroot lacks them)."""

    def __init__(self, folder, unmounted=(), runtime="runc"):
        self.folder = folder
        self.unmounted = list(unmounted)
        self.runtime = runtime
        self.binds = []
        for hidden in HIDDEN:
            own = os.path.join(folder, hidden.strip("/").replace("/", "-"))
            os.makedirs(own)
            self.binds += [own, hidden]
        self.home = os.path.join(folder, "home")
        os.makedirs(os.path.join(folder, "tmp"))
        self.registries_d = os.path.join(self.home, ".config", "containers", "registries.d")
        os.makedirs(self.registries_d)
        self.environment = {key: value for key, value in os.environ.items()
                            if not key.startswith(("CONTAINERS_", "REGISTRY_"))}
        self.environment.update(
            HOME=self.home, TMPDIR=os.path.join(folder, "tmp"),
            CONTAINERS_CONF=self.write("containers.conf", "[engine]\n"
                                       f'image_copy_tmp_dir = "{folder}/tmp"\n'),
            CONTAINERS_REGISTRIES_CONF=self.write("registries.conf", ""),
            CONTAINERS_STORAGE_CONF=self.write("storage.conf", '[storage]\ndriver = "vfs"\n'
                                               f'graphroot = "{folder}/unused"\n'
                                               f'runroot = "{folder}/unused-run"\n'))

    def write(self, name, text):
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text)
        return path

    def command(self, *command):
        """The command, as it runs in namespaces of its own, in the
        environment of the tools."""
        return ["unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc", "sh",
                "-c", INSIDE, "sh", *self.binds, "--", *self.unmounted, "--", *map(str, command)]

    def run(self, *command, **options):
        """The command's run, in namespaces of its own: its status, and what
        it wrote, in bytes."""
        options.setdefault("stdin", subprocess.DEVNULL)
        return subprocess.run(self.command(*command), capture_output=True, env=self.environment,
                              **options)

    def checked(self, *command, **options):
        """What the command wrote, in bytes; where it fails, the test fails,
        saying what it said."""
        ran = self.run(*command, **options)
        said = (ran.stderr + ran.stdout).decode(errors="replace").strip()
        assert ran.returncode == 0, \
            f"{' '.join(map(str, command))} failed with status {ran.returncode}: {said}"
        return ran.stdout

    def podman_command(self, *arguments):
        return ["podman", "--root", f"{self.folder}/root", "--runroot", f"{self.folder}/run",
                "--tmpdir", f"{self.folder}/libpod", "--network-config-dir",
                f"{self.folder}/networks", "--storage-driver", "vfs", "--cgroup-manager",
                "cgroupfs", "--events-backend", "none", "--runtime", self.runtime, *arguments]

    def podman(self, *arguments, **options):
        """What podman wrote, as text, without the line's end."""
        return self.checked(*self.podman_command(*arguments), **options).decode().strip()

    def images(self):
        """The images it keeps."""
        return self.podman("images", "--quiet").split()

    def cgroups(self):
        """Whether a cgroup is mounted where its tools run, at or under
        /sys/fs/cgroup, where runc and podman look: one bound into a
        chroot elsewhere is none of theirs."""
        return bool(re.search(rb"^(?:\S+ ){4}/sys/fs/cgroup(?:/\S*)? .* - cgroup2? ",
                              self.checked("cat", "/proc/self/mountinfo"), re.M))


def limits():
    """podman's options that ask runc for limits this machine can give."""
    with open("/proc/self/status", encoding="utf-8") as file:
        effective = int(re.search(r"^CapEff:\s*([0-9a-f]+)$", file.read(), re.M)[1], 16)
    if effective >> SYS_RESOURCE & 1:
        return []
    return ["--ulimit", "nofile=1024:1024", "--ulimit", "nproc=1024:1024"]


def run_image(tools, reference, say, runner="podman"):
    """The image pulled, run: its entry point, as its user, with no input
    and no network. Where podman cannot start a container here (it says
    "Error:", and the program never ran), runc runs the pulled image
    instead, and this says so. The program writes its line alone and
    succeeds; where not, and no cgroup is mounted, the failure says why.
    Returns what ran it, podman or runc."""
    if runner == "podman":
        ran = tools.run(*tools.podman_command("run", "--rm", "--pull", "never", "--network",
                                              "none", *limits(), reference))
        # podman says "Error:" where the container did not start; the
        # program's own words start with its name.
        error = re.search(rb"^Error: .*", ran.stderr, re.M)
        if ran.returncode >= 125 and error:
            said = "".join(character if character.isprintable() else "?"
                           for character in error[0].decode(errors="replace"))
            say("podman cannot start a container here, so runc runs the pulled image:"
                f" {said[:200]}")
            runner = "runc"
    if runner == "runc":
        ran = bundled(tools, reference)
    if (ran.returncode, ran.stdout, ran.stderr) != (0, proof.line(), b"") and not tools.cgroups():
        ran.stderr += f"\n{CGROUP_HINT}\n".encode()
    proof.wrote_its_line(ran, f"the image {reference}")
    return runner


def bundled(tools, reference):
    """runc runs the image pulled, as podman would: its files, read-only, as
    the root; its entry point, as its user, in namespaces of its own, with
    no network. Its run is the program's."""
    image = tools.podman("image", "inspect", "--format", "{{.ID}}", reference)
    config = json.loads(tools.podman("image", "inspect", "--format", "{{json .Config}}", image))
    bundle = os.path.join(tools.folder, "bundle")
    os.mkdir(bundle)
    tools.checked("runc", "spec", "--bundle", bundle)
    with open(os.path.join(bundle, "config.json"), encoding="utf-8") as file:
        spec = json.load(file)
    uid, _, gid = (config.get("User") or "0").partition(":")
    spec["root"] = {"path": tools.podman("image", "mount", image), "readonly": True}
    spec["process"].update(terminal=False, cwd=config.get("WorkingDir") or "/",
                           args=(config.get("Entrypoint") or []) + (config.get("Cmd") or []),
                           user={"uid": int(uid), "gid": int(gid or uid)},
                           env=config.get("Env") or [])
    with open(os.path.join(bundle, "config.json"), "w", encoding="utf-8") as file:
        json.dump(spec, file)
    ran = tools.run("runc", "--root", os.path.join(tools.folder, "runc"), "run", "--bundle",
                    bundle, "salutation")
    tools.podman("image", "unmount", image)
    return ran


class Registry:
    """Debian's registry, serving on a port of the system's choosing, which
    it names, with its storage in the folder; stopped by stop()."""

    def __init__(self, folder):
        self.storage = os.path.join(folder, "registry")
        config = os.path.join(folder, "registry.yaml")
        # JSON is YAML, as the registry reads its configuration.
        with open(config, "w", encoding="utf-8") as file:
            json.dump({"version": 0.1, "log": {"level": "info", "accesslog": {"disabled": True}},
                       "storage": {"filesystem": {"rootdirectory": self.storage}},
                       "http": {"addr": "127.0.0.1:0", "secret": os.urandom(16).hex()}}, file)
        self.log = os.path.join(folder, "registry.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                ["docker-registry", "serve", config], stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT, env={key: value for key, value in os.environ.items()
                                               if not key.startswith("REGISTRY_")})
        self.address = None
        for _ in range(300):
            with open(self.log, encoding="utf-8", errors="replace") as file:
                found = re.search(r"listening on (127\.0\.0\.1:[0-9]+)", file.read())
            if found or self.process.poll() is not None:
                break
            time.sleep(0.1)
        if not found:
            self.stop()
            with open(self.log, encoding="utf-8", errors="replace") as file:
                raise AssertionError(f"the registry did not start: {file.read().strip()}")
        self.address = found[1]

    def blob(self, digest):
        """Where the registry keeps a blob."""
        hexadecimal = digest.split(":")[1]
        return os.path.join(self.storage, "docker", "registry", "v2", "blobs", "sha256",
                            hexadecimal[:2], hexadecimal, "data")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
