# SPDX-License-Identifier: MIT
"""The release's stages, and the one interface through which each channel
takes part in them.

The stages, in order:
  plan     what the release holds (release/plan.py), and whether it can
           be made: its targets, the tools, the keys, the date, the output
  build    each target's preset configured afresh, built, all its tests
           run, the checks of its packages among them
  make     the files made from the builds' packages: each channel's make()
  sign     each channel's sign(): its files signed, where keys are given
  publish  each channel's publish(): repositories, manifests, keys
  sum      each channel's sum(): the lists of the files, signed; then the
           release's own list of its files
  check    the suite's checks of the release as it stands (pytest -m check)
  prove    the suite's proofs with each client, as users install (pytest
           -m prove), where the release has this machine's packages and
           runs its tests
  place    renamed into place

A channel is a folder of this package, release/<channel>, named in the
table packaging/artifacts; its __init__.py defines any of plan(release),
make(release), sign(release), publish(release), sum(release), each its
part of that stage, and throwaway(folder, name), its own keys for the
checks; its tests are the suite's, and its `needs` file lists its Debian
packages. Each part is given the Release below, and does what the plan
says its channel holds."""
import glob
import importlib
import os
import re
import shutil
import subprocess
import time

from . import lock, openpgp, output, tables
from .plan import Plan
from .run import Failed, fail, passes, run, say, shown

class Release:
    """A release being made, as each channel's part of a stage sees it."""

    def __init__(self, top, folder, work, plan, signer=None, tests=False):
        self.top = top
        self.folder = folder
        self.work = work
        # Each package as it was before it was signed: as the builds made
        # it, or, for a package made again from a signed one, as it was
        # made then.
        self.twins = work and os.path.join(work, "twins")
        self.plan = plan
        self.signer = signer
        self.tests = tests

    def path(self, artifact, arch=None):
        return os.path.join(self.folder, self.plan.path(artifact, arch))

    def paths(self, artifact):
        return [os.path.join(self.folder, path) for path in self.plan.paths(artifact)]

    def built(self, target):
        """The build folder of a target: Debian's name of an architecture,
        or windows."""
        return os.path.join(self.top, f"build-{preset_target(target)}")


def channels(only=None):
    """Each channel's module, in the table's order."""
    return [importlib.import_module(f"release.{name}") for name in tables.CHANNELS
            if only is None or name in only]


def run_stages(release, stages, only=None):
    """Each channel's part of each stage, in order: the pipeline's, and the
    rehearsal's of a release of copies."""
    for stage in stages:
        for channel in channels(only):
            part = getattr(channel, stage, None)
            if part:
                part(release)


def preset_target(target):
    """A target by the name of its build folder: this machine's own
    architecture is native."""
    return "native" if target == tables.native() else target


def cached(build, name):
    """A setting of a build, as its cache holds it."""
    with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as file:
        for line in file:
            key, _, value = line.rstrip("\n").partition("=")
            if key.split(":")[0] == name:
                return value
    fail(f"{build} has no setting {name}")


def needs(top, tests, targets):
    """The Debian packages that the release of the targets needs, as the
    needs files say them, read by scripts/release --needs: the one reader,
    which runs before Python is installed."""
    return run(os.path.join(top, "scripts", "release"), "--needs",
               *([] if tests else ["--no-tests"]), *targets).split()


def build(release, target, settings):
    """The target's preset configured afresh, built, and all its tests run,
    or, without them, its packages made."""
    preset, environment = preset_target(target), dict(os.environ)
    if preset not in ("native", "windows"):
        preset, environment["SALUTATION_ARCH"] = "cross", target
    extra = []
    # Where this kernel cannot start Wine, or the settings ask for it, the
    # Windows tests run it in a virtual machine, booting Debian's kernel,
    # fetched if need be.
    in_vm = any(re.fullmatch(r"-DSALUTATION_WINE(:\w+)?=vm", setting) for setting in settings)
    if target == "windows" and release.tests and (in_vm or not passes("wine", "--version")):
        kernel = run(os.path.join(release.top, "scripts", "vm-kernel")).strip()
        extra = [f"-DSALUTATION_VM_KERNEL={kernel}"]
    say(preset_target(target))
    # What configure chose (the C library, what runs the tests), not how.
    said = run("cmake", "--preset", preset, "--fresh", *settings, *extra, cwd=release.top,
               env=environment)
    for line in said.splitlines():
        if line.startswith("-- salutation:"):
            print(line, flush=True)
    shown("cmake", "--build", "--preset", preset, cwd=release.top, env=environment)
    if release.tests:
        shown("ctest", "--preset", preset, cwd=release.top, env=environment)
    else:
        shown("cmake", "--build", "--preset", preset, "--target", "packages", cwd=release.top,
              env=environment)


# What the suite runs in, where it can: mount and PID namespaces of its own.
NAMESPACES = ("unshare", "--mount", "--pid", "--fork", "--kill-child", "--mount-proc")


def namespaced():
    """Whether the suite runs in namespaces of its own here: as root, where
    they can be made (a chroot whose root is no mount point cannot)."""
    return os.getuid() == 0 and passes(*NAMESPACES, "true")


def suite(release, marker):
    """The suite's tests of a stage, on the release. Where this is root, they
    run in mount and PID namespaces of their own: nothing they start (an
    agent, a registry, a container's monitor) outlives them."""
    plan_file = os.path.join(release.work, "plan.json")
    release.plan.save(plan_file)
    command = ["/usr/bin/python3", "-m", "pytest", "-c", os.path.join(release.top, "release",
               "pytest.ini"), "-m", marker, "--release", release.folder, "--twins",
               release.twins, "--plan", plan_file, os.path.join(release.top, "release")]
    if namespaced():
        command = [*NAMESPACES, *command]
    try:
        shown(*command, cwd=release.top, env=dict(os.environ, PYTHONPATH=release.top,
                                                  PYTHONDONTWRITEBYTECODE="1"))
    except Failed:
        fail(f"the suite's {marker} tests found what it says above")


def arguments(argv, caller):
    usage = ("usage: release [--needs] [--no-tests] [--output FOLDER]"
             " [-D<setting>=<value>...] [TARGET...]")
    tests, destination, settings, targets = True, "dist", [], []
    given = iter(argv)
    for argument in given:
        if argument == "--no-tests":
            tests = False
        elif argument == "--output":
            destination = next(given, None)
            if not destination:
                fail(f"--output names no folder ({usage})")
            destination = os.path.join(caller, destination)
        elif argument.startswith("-D") and len(argument) > 2:
            settings.append(argument)
        elif argument.startswith("-"):
            fail(f"no such option: {argument} ({usage})")
        else:
            targets.append(argument)
    return tests, destination, settings, targets


def main(argv, caller):
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    tests, destination, settings, named = arguments(argv, caller)
    destination = os.path.realpath(os.path.join(top, destination))

    # plan: the targets, this machine's architecture by the name native.
    known = ["native", "windows", *tables.cross()]
    for target in named:
        if target not in known:
            fail(f"no such target: {target} ({', '.join(known)})")
    named = named or known
    targets = [tables.native() if target == "native" else target for target in named]
    wanted = needs(top, tests, named)
    held = lock.checkout(top)
    missing = sorted({package for package in wanted if not installed(package)})
    if missing:
        fail(f"needs {' '.join(missing)}: apt-get install them as root (see HACKING.md)")
    output.refuse_foreign(destination)
    temporary = os.path.join(os.environ.get("TMPDIR", "/tmp"), "salutation-release")
    lock.clear(output.beside(destination).format("new"), f"{lock.CHECK_FOLDERS}.*",
               f"{temporary}.*")
    for left in sorted(glob.glob(output.beside(destination).format("old"))):
        say(f"{left} holds an earlier release that a release cut short moved aside; this one"
            " leaves it alone")
    signer = openpgp.Signer.from_environment()
    if signer:
        signer.check()
        say(f"signed with the OpenPGP keys {' '.join(signer.fingerprints)}")
    else:
        say("unsigned, as SALUTATION_SIGNING_KEY names no OpenPGP key: no signed repositories,"
            " checksums or RPM packages")
    # The changelog is read signed off by the maintainer that a setting
    # names.
    version, epoch = run("cmake", *settings, "-Dchangelog=packaging/changelog.in", "-P",
                         "cmake/source_date.cmake", cwd=top).split()
    if int(epoch) > time.time():
        fail("the release's date, from packaging/changelog.in or SOURCE_DATE_EPOCH, is in the"
             " future: apt would refuse its repository until then")
    proving = tests and tables.native() in targets
    if proving and os.getuid() != 0:
        fail("the proofs with each client install the release in roots of their own, as root:"
             " run the release as root, or with --no-tests")
    # The source tarball holds the last commit, and the packages the files
    # as they are: they must be the same.
    checkout = passes("git", "-C", top, "rev-parse") and os.path.samefile(
        run("git", "-C", top, "rev-parse", "--show-toplevel").strip(), top)
    if checkout:
        if run("git", "-C", top, "status", "--porcelain", "--untracked-files=no"):
            fail("the checkout has changes not committed: commit them first")
    else:
        say("no git checkout, so the release holds no source tarball")
    plan = Plan(version, int(epoch), targets, key=bool(signer),
                fingerprints=signer and signer.fingerprints, checkout=checkout)
    release = Release(top, None, None, plan, signer, tests)
    run_stages(release, ["plan"])
    # Each held while the release runs: one that it leaves, killed, is known
    # for a leftover.
    release.work = lock.held_folder(temporary)
    release.twins = os.path.join(release.work, "twins")
    release.folder = folder = output.new(destination)
    lock.hold(folder)
    try:
        # build: without the checkout's lock, which this process keeps.
        settings = ["-DSALUTATION_REQUIRE_ALL_TESTS=ON" if tests else "-DBUILD_TESTING=OFF",
                    *settings]
        for target in targets:
            build(release, target, settings)
        os.mkdir(release.twins)
        for target in targets:
            for made in sorted(glob.glob(os.path.join(release.built(target), "packages", "*"))):
                shutil.copy2(made, release.twins)
                shutil.copy2(made, folder)
        # What the packages say of themselves, as the first target's build
        # says it.
        first = release.built(targets[0])
        plan.settings = {
            "homepage": cached(first, "SALUTATION_HOMEPAGE"),
            "maintainer": cached(first, "SALUTATION_MAINTAINER"),
            "publisher": cached(first, "SALUTATION_PUBLISHER"),
            "image": cached(first, "SALUTATION_IMAGE"),
            "summary": cached(first, "CMAKE_PROJECT_DESCRIPTION"),
        }
        if checkout:
            plan.settings["commit"] = run("git", "-C", top, "rev-parse", "HEAD").strip()
        run_stages(release, ["make", "sign", "publish", "sum"])
        output.write_inventory(folder)
        suite(release, "check")
        if proving:
            suite(release, "prove")
        output.place(folder, destination)
    finally:
        shutil.rmtree(release.work, ignore_errors=True)
        shutil.rmtree(folder, ignore_errors=True)
        os.close(held)


def installed(package):
    said = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True,
                          text=True).stdout
    return said == "install ok installed"
