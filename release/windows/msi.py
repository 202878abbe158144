#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""msi.py SCENARIO --clean PREFIX --wine WINE --wineserver WINESERVER
          --msi MSI --higher MSI --publisher NAME --homepage URL

The Windows installer under a real installer engine, Wine's msiexec, in a
copy of the clean Wine prefix PREFIX of its own, thrown away at the end.
MSI is the program's installer, HIGHER a higher version of it.

  install    MSI installs; the program is in Program Files; a new
             `cmd /c salutation`, started in a folder that holds no
             salutation.exe, finds it by the PATH alone and writes its
             line; the system PATH holds the install folder once; the
             Add/Remove Programs entry names the version, the publisher and
             the home page.
  upgrade    MSI, then HIGHER over it: one entry is left, HIGHER's, the
             PATH holds the folder once, and the program installed runs.
  downgrade  HIGHER, then MSI over it: MSI is refused, and HIGHER stays.
  uninstall  MSI, then msiexec /x: no file, folder, PATH part or entry.

The copy is an overlay on PREFIX where this is root and the kernel has
overlayfs, as in the virtual machine, whose memory could not hold a whole
copy; else a copy of every file. The registry is read from the files where
Wine keeps it, once its server has ended and written them. Ends with 0
where the scenario goes as it should, else 1, saying how.
"""
import argparse
import contextlib
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from release import proof  # noqa: E402

# Each step under Wine, in a machine whose processor is emulated and busy:
# the first starts Wine's services, which alone can take two minutes.
STEP_LIMIT = 300
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
ENVIRONMENT = r"System\CurrentControlSet\Control\Session Manager\Environment"


class Scenario:
    def __init__(self, options, prefix):
        self.options = options
        self.prefix = prefix
        self.env = dict(os.environ, WINEPREFIX=prefix)
        self.faults = []
        # A 32-bit package goes where a 32-bit program goes: in a prefix
        # that is also 64-bit, to Program Files (x86), its registry keys
        # under Wow6432Node.
        wow64 = os.path.isdir(os.path.join(prefix, "drive_c",
                                           "Program Files (x86)"))
        self.programs = "Program Files (x86)" if wow64 else "Program Files"
        self.entries = UNINSTALL.replace(
            "Software\\", "Software\\Wow6432Node\\") if wow64 else UNINSTALL
        self.folder = os.path.join(prefix, "drive_c", self.programs,
                                   "salutation")
        self.part = f"c:\\{self.programs.lower()}\\salutation"

    def fault(self, message):
        self.faults.append(message)

    def wine(self, *words, cwd=None):
        """A Wine program's status and output, within the step's limit.
        Its output goes to files, not pipes: the services that Wine starts
        with its first program hold whatever it was given, and a pipe would
        never end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            try:
                status = subprocess.run(
                    [self.options.wine, *words], env=self.env, cwd=cwd,
                    stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                    timeout=STEP_LIMIT, check=False).returncode
            except subprocess.TimeoutExpired:
                self.fault(f"{' '.join(words)}: no end in {STEP_LIMIT} s")
                return None, b"", b""
            out.seek(0)
            err.seek(0)
            return status, out.read(), err.read()

    def msiexec(self, action, package):
        status, _, _ = self.wine("msiexec", action, package, "/qn")
        return status

    def server(self, *flags):
        # On no pipe of the caller's, which a server kept up would hold.
        subprocess.run([self.options.wineserver, *flags], env=self.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=STEP_LIMIT,
                       check=False)

    def writes_its_line(self, *words, where):
        """The command, started in a folder without the program, writes the
        line, and nothing else, and succeeds."""
        status, out, err = self.wine(*words, cwd=where)
        if (status, out, err) != (0, proof.line(windows=True), b""):
            self.fault(f"{' '.join(words)}: status {status}, wrote {out!r} "
                       f"and {err!r}, not the line alone with status 0")

    def registry(self):
        """The system PATH's parts, and each Uninstall entry's values by
        its key, as Wine's server writes them when it ends."""
        self.server("-k")
        self.server("-w")
        keys = read_registry(os.path.join(self.prefix, "system.reg"))
        path = keys.get(ENVIRONMENT.lower(), {}).get("PATH", "")
        entries = {key[len(self.entries) + 1:].upper(): values
                   for key, values in keys.items()
                   if key.startswith(self.entries.lower() + "\\")}
        # Wine leaves an empty part where it took one out: only the parts
        # count.
        parts = [part.lower().rstrip("\\") for part in path.split(";")
                 if part]
        return parts, entries

    def installed(self, package):
        """The package's program, files, PATH part and entry are there,
        and no other entry of the program's."""
        code, version = identity(package)
        for name in ("salutation.exe", "LICENSE.txt", "README.txt"):
            if not os.path.isfile(os.path.join(self.folder, name)):
                self.fault(f"no {self.programs}\\salutation\\{name}")
        parts, entries = self.registry()
        if parts.count(self.part) != 1:
            self.fault(f"the system PATH does not hold {self.part} once: "
                       f"{';'.join(parts)}")
        ours = {key: values for key, values in entries.items()
                if values.get("DisplayName") == "salutation"}
        if list(ours) != [code]:
            self.fault(f"the entries of salutation are {sorted(ours)}, not "
                       f"{code} alone")
        entry = ours.get(code, {})
        for name, wanted in (("DisplayVersion", version),
                             ("Publisher", self.options.publisher),
                             ("URLInfoAbout", self.options.homepage)):
            if entry.get(name) != wanted:
                self.fault(f"the entry's {name} is {entry.get(name)!r}, not "
                           f"{wanted!r}")

    def install(self, where):
        if self.msiexec("/i", self.options.msi) != 0:
            return self.fault("msiexec /i failed")
        self.writes_its_line("cmd", "/c", "salutation", where=where)
        self.installed(self.options.msi)

    def upgrade(self, where):
        if self.msiexec("/i", self.options.msi) != 0 or \
                self.msiexec("/i", self.options.higher) != 0:
            return self.fault("msiexec /i of either version failed")
        # By its full path: Wine's cmd gives up its search of the PATH at
        # the empty part that Wine's msiexec leaves where it took the
        # older version's out.
        self.writes_its_line(
            f"C:\\{self.programs}\\salutation\\salutation.exe", where=where)
        self.installed(self.options.higher)

    def downgrade(self, where):
        del where
        if self.msiexec("/i", self.options.higher) != 0:
            return self.fault("msiexec /i of the higher version failed")
        status = self.msiexec("/i", self.options.msi)
        # Windows Installer's 1603, a fatal error, which Wine hands to Linux
        # cut to its last byte.
        if status != 1603 % 256:
            self.fault(f"msiexec /i of the lower version over the higher "
                       f"ended with status {status}, not 67 (1603)")
        self.installed(self.options.higher)

    def uninstall(self, where):
        del where
        if self.msiexec("/i", self.options.msi) != 0:
            return self.fault("msiexec /i failed")
        if self.msiexec("/x", self.options.msi) != 0:
            self.fault("msiexec /x failed")
        if os.path.exists(self.folder):
            self.fault(f"{self.programs}\\salutation is left: "
                       f"{os.listdir(self.folder)}")
        parts, entries = self.registry()
        if self.part in parts:
            self.fault(f"the system PATH still holds {self.part}")
        if not any(part.endswith("\\system32") for part in parts):
            self.fault(f"the system PATH lost its own parts: {parts}")
        if any(values.get("DisplayName") == "salutation"
               for values in entries.values()):
            self.fault("an entry of salutation is left")


def identity(package):
    """The package's ProductCode and ProductVersion, as its Property table
    gives them."""
    rows = subprocess.run(["msiinfo", "export", package, "Property"],
                          capture_output=True, text=True, check=True).stdout
    values = dict(line.split("\t", 1) for line in rows.splitlines()[3:])
    return values["ProductCode"].strip(), values["ProductVersion"].strip()


def read_registry(path):
    """The keys of a registry file as Wine writes it, lower-cased, each
    with its values: a key is [its path, escaped] and a time, a value
    "NAME"="DATA" or, expanded, "NAME"=str(2):"DATA"."""
    keys, values = {}, None
    with open(path, encoding="utf-8", errors="replace") as file:
        for line in file:
            if match := re.match(r"\[(.*)\] \d+", line):
                values = keys.setdefault(unescape(match[1]).lower(), {})
            elif values is not None and (match := re.match(
                    r'"((?:[^"\\]|\\.)*)"=(?:str\(\d+\):)?"((?:[^"\\]|\\.)*)"$',
                    line.rstrip("\n"))):
                values[unescape(match[1])] = unescape(match[2])
    return keys


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


@contextlib.contextmanager
def copy_of(clean):
    """A prefix that starts as PREFIX is, and is thrown away."""
    with tempfile.TemporaryDirectory(prefix="salutation-msi-") as work:
        prefix = os.path.join(work, "prefix")
        os.mkdir(prefix)
        layers = [os.path.join(work, name) for name in ("upper", "work")]
        for layer in layers:
            os.mkdir(layer)
        mounted = os.geteuid() == 0 and subprocess.run(
            ["mount", "-t", "overlay", "overlay", "-o",
             f"lowerdir={clean},upperdir={layers[0]},workdir={layers[1]}",
             prefix], capture_output=True, check=False).returncode == 0
        if not mounted:
            subprocess.run(["cp", "-a", "--reflink=auto", f"{clean}/.",
                            prefix], check=True)
        try:
            yield prefix
        finally:
            if mounted:
                subprocess.run(["umount", prefix], check=False)


def main(argv):
    parser = argparse.ArgumentParser(usage=__doc__.split("\n\n")[0])
    parser.add_argument("scenario", choices=("install", "upgrade",
                                             "downgrade", "uninstall"))
    for option in ("clean", "wine", "wineserver", "msi", "higher",
                   "publisher", "homepage"):
        parser.add_argument("--" + option, required=True)
    options = parser.parse_args(argv)
    with copy_of(options.clean) as prefix, \
            tempfile.TemporaryDirectory(prefix="salutation-empty-") as where:
        scenario = Scenario(options, prefix)
        # One server for the whole scenario: its first start also starts
        # Wine's services, the slowest step under emulation.
        scenario.server("-p")
        try:
            getattr(scenario, options.scenario)(where)
        finally:
            scenario.server("-k")
            scenario.server("-w")
    if scenario.faults:
        print(f"msi {options.scenario}:", *scenario.faults, sep="\n  ",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
