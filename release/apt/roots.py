# SPDX-License-Identifier: MIT
"""Roots of their own for apt and dpkg, set up as the README says, for the
suite's proofs: apt with its own settings and folders, dpkg with --root,
so they need root. apt reads the keyring from the path that signed-by
names on this machine, not in its root: so it runs where that folder is
the root's own, in a mount namespace of its own, and this machine's
keyrings are neither read nor written."""
import os
import shlex
import subprocess
import urllib.request

from .. import tables
from .keyring import KEYRING

PROGRAM = tables.package("deb")
NAMESPACE = ("needs a mount namespace of its own (unshare --mount), which it cannot make here;"
             " in a chroot, whose root is no mount point, bind-mount the root onto itself first")
# In the namespace: the root's keyring folder bound where signed-by looks,
# then the commands.
BOUND = 'mount --bind "$1" "$2" && eval "$3"'


def mount_namespace():
    """Fails, saying why, unless apt can run as AptRoot runs it."""
    made = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
    assert made.returncode == 0, NAMESPACE


class Readme:
    """The README's commands for apt, as a user copies them."""

    def __init__(self, readme):
        key = readme.match(r"^ *curl .* -o (/[^ ]+\.gpg) (https?://[^ ]+)$")
        self.keyring, self.key_url = key[1], key[2]
        self.source = readme.match(r'^ *echo "(deb [^"]+)"')[1]
        self.source_file = readme.match(r"^ *> (/etc/apt/sources\.list\.d/[^ ]+\.list)$")[1]
        assert f"signed-by={self.keyring}" in self.source, \
            f"the README's sources.list line is not signed by its keyring, {self.keyring}"
        assert self.keyring == KEYRING, \
            f"the README has the key fetched to {self.keyring}, not to {KEYRING}, which the" \
            " keyring package takes over"
        self.update = readme.match(r"^ *apt (update)$")[1].split()
        self.install = readme.match(rf"^ *apt (install {PROGRAM})$")[1].split()
        self.upgrade = readme.match(r"^`apt (upgrade)` then brings each new release")[1].split()
        self.remove = readme.match(rf"`apt (remove {PROGRAM})`")[1].split()


class AptRoot:
    """A root that knows nothing, where apt reads its settings from the
    root alone, and runs dpkg on it."""

    def __init__(self, path):
        self.path = path
        for folder in ("etc/apt/apt.conf.d", "etc/apt/preferences.d", "etc/apt/sources.list.d",
                       "etc/apt/trusted.gpg.d", "var/lib/apt/lists/partial",
                       "var/cache/apt/archives/partial", "var/lib/dpkg/info",
                       "var/lib/dpkg/updates", "var/lib/dpkg/triggers", "var/log/apt",
                       os.path.dirname(KEYRING).lstrip("/")):
            os.makedirs(os.path.join(path, folder))
        open(os.path.join(path, "var/lib/dpkg/status"), "w").close()
        arch = tables.native()
        self.config = os.path.join(path, "etc/apt/apt.conf")
        with open(self.config, "w", encoding="utf-8") as file:
            file.write(f'Dir "{path}/";\n'
                       f'Dir::State::status "{path}/var/lib/dpkg/status";\n'
                       'Dir::Bin::dpkg "/usr/bin/dpkg";\n'
                       f'APT::Architecture "{arch}";\n'
                       f'APT::Architectures {{ "{arch}"; }};\n'
                       'APT::Sandbox::User "root";\n'
                       f'DPkg::Options {{ "--root={path}"; "--log={path}/var/log/dpkg.log"; }};\n')
        self.name = os.path.basename(path)

    def file(self, path):
        """A path of the root, as this machine sees it."""
        return os.path.join(self.path, path.lstrip("/"))

    @property
    def program(self):
        return self.file(tables.installed("program", "deb"))

    def command(self, *commands):
        """What runs each of the commands, apt's arguments, in turn, while
        each succeeds, on the root; and its environment."""
        script = " && ".join(shlex.join(["apt", "-q", "-y", *command]) for command in commands)
        folder = os.path.dirname(KEYRING)
        return (["unshare", "--mount", "--", "sh", "-c", BOUND, "sh", self.file(folder), folder,
                 script], dict(os.environ, APT_CONFIG=self.config))

    def apt(self, *arguments):
        command, environment = self.command(arguments)
        done = subprocess.run(command, capture_output=True, text=True, env=environment)
        assert done.returncode == 0, \
            f"apt {' '.join(arguments)} failed in {self.name}:\n{done.stdout}{done.stderr}"

    def installed(self, package=PROGRAM):
        """The version of the package that the root has installed, or ''."""
        said = subprocess.run(["dpkg-query", f"--root={self.path}", "-W",
                               "-f=${db:Status-Status} ${Version}", package],
                              capture_output=True, text=True).stdout
        state, _, version = said.partition(" ")
        return version if state == "installed" else ""

    def packages(self):
        """Every package that the root has installed."""
        said = subprocess.run(["dpkg-query", f"--root={self.path}", "-W",
                               "-f=${db:Status-Status} ${Package}\n"],
                              capture_output=True, text=True).stdout
        return [line.split()[1] for line in said.splitlines() if line.startswith("installed ")]

    def owner(self, path):
        """Whether a package owns the path, and what dpkg says of it."""
        done = subprocess.run(["dpkg", f"--root={self.path}", "-S", path], capture_output=True,
                              text=True)
        return done.returncode == 0, (done.stdout + done.stderr).strip()

    def fetch_key(self, site, readme):
        """The README's key, fetched from the site to where it says."""
        url = site.local(readme.key_url)
        try:
            with urllib.request.urlopen(url, timeout=60) as answer:
                key = answer.read()
        except OSError as error:
            raise AssertionError(f"cannot fetch {url}: {error}") from error
        with open(self.file(readme.keyring), "wb") as file:
            file.write(key)

    def use(self, site, readme):
        """The root's one source, the README's line with the site's address."""
        with open(self.file(readme.source_file), "w", encoding="utf-8") as file:
            file.write(site.local(readme.source) + "\n")

    def set_up(self, site, readme, *options):
        """Set up as the README says, with the site as its one source, and
        the program installed, with the options given."""
        self.fetch_key(site, readme)
        self.use(site, readme)
        self.apt(*readme.update)
        self.apt(readme.install[0], *options, *readme.install[1:])
