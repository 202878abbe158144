# SPDX-License-Identifier: MIT
"""The OpenPGP keys that sign a release, as the environment hands them over,
the way CI systems hand over secrets:

  SALUTATION_SIGNING_KEY   the key's fingerprint, in GnuPG's home
                           (GNUPGHOME, or ~/.gnupg); while the key is
                           changed, the old key's and then the new one's,
                           separated by spaces
  SALUTATION_SIGNING_PASS  a file holding the passphrase, if they have one,
                           that the keys share

Nothing here waits at a prompt, and no secret is printed or written
anywhere but where a signature goes. The one reader of what gpg says of
its keys and its signatures is here too."""
import dataclasses
import datetime
import os
import re
import subprocess
import tempfile
import time

from .run import fail, run

# A key must stay good this many days after it signs a release: users'
# clients refuse what it signed once it expires, so it is extended, and
# published again, well before.
KEY_DAYS = 90


@dataclasses.dataclass
class Key:
    """A key or a subkey, as gpg lists it."""
    fingerprint: str
    created: int
    expires: int | None
    expired: bool
    # Its own capabilities in lower case; a primary key's also those, in
    # upper case, that some key of it has that has not expired.
    capabilities: str
    keygrip: str | None = None
    subkeys: list = dataclasses.field(default_factory=list)


def keys(*arguments, home=None):
    """The primary keys, each with its subkeys, that `gpg --with-colons
    ARGUMENTS` lists (--list-keys, --list-secret-keys or --show-keys)."""
    environment = dict(os.environ, **({"GNUPGHOME": home} if home else {}))
    said = subprocess.run(["gpg", "--batch", "--with-colons", "--with-keygrip", *arguments],
                          capture_output=True, text=True, env=environment).stdout
    found, last = [], None
    for line in said.splitlines():
        field = line.split(":")
        if field[0] in ("pub", "sec", "sub", "ssb"):
            last = Key("", int(field[5]), int(field[6]) if field[6] else None,
                       field[1] == "e", field[11])
            if field[0] in ("pub", "sec"):
                found.append(last)
            else:
                found[-1].subkeys.append(last)
        elif field[0] == "fpr" and last and not last.fingerprint:
            last.fingerprint = field[9]
        elif field[0] == "grp" and last and not last.keygrip:
            last.keygrip = field[9]
    return found


def fingerprints(keyring):
    """The fingerprints of the primary keys in a keyring or key file,
    sorted."""
    with tempfile.TemporaryDirectory() as home:
        return sorted(key.fingerprint for key in keys("--show-keys", str(keyring), home=home))


def signed_by(keyring, signature, data=None):
    """The fingerprints of the primary keys, of those in the keyring, that
    made a good signature in the file signature (of data, where it is
    detached), sorted: as gpgv says them on its status lines."""
    said = subprocess.run(["gpgv", "--status-fd", "1", "--keyring", str(keyring), str(signature),
                           *([str(data)] if data else [])],
                          capture_output=True, text=True).stdout
    return valid_signers(said)


def signed_content(keyring, signature):
    """What the file signature, a signature that holds what it signs, signs,
    and the fingerprints of the primary keys, of those in the keyring, that
    made a good signature of it, sorted; b"" where it signs nothing."""
    with tempfile.TemporaryDirectory() as folder:
        content = os.path.join(folder, "signed")
        said = subprocess.run(["gpgv", "--status-fd", "1", "--keyring", str(keyring), "--output",
                               content, str(signature)], capture_output=True, text=True).stdout
        signers = valid_signers(said)
        if not os.path.exists(content):
            return signers, b""
        with open(content, "rb") as file:
            return signers, file.read()


def valid_signers(said):
    """The primary keys' fingerprints on gpgv's status lines of good
    signatures, sorted."""
    return sorted(line.split()[-1] for line in said.splitlines()
                  if line.startswith("[GNUPG:] VALIDSIG "))


def day(seconds):
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%d")


class Signer:
    """The keys that sign, each adding its signature where a file can carry
    several; first, the old one while the key is changed, alone where a
    file carries one signature or where a client refuses a signature by a
    key that it does not hold beside one that it does."""

    def __init__(self, fingerprints, passphrase=None, home=None):
        self.fingerprints = list(fingerprints)
        self.passphrase = passphrase
        self.home = home

    @classmethod
    def from_environment(cls, environment=os.environ):
        """The keys that the environment names, or None."""
        named = environment.get("SALUTATION_SIGNING_KEY", "").split()
        if not named:
            return None
        return cls(named, environment.get("SALUTATION_SIGNING_PASS") or None,
                   environment.get("GNUPGHOME") or None)

    @property
    def first(self):
        return self.fingerprints[0]

    def alone(self):
        """The first key, signing alone."""
        return Signer(self.fingerprints[:1], self.passphrase, self.home)

    @property
    def environment(self):
        return dict(os.environ, **({"GNUPGHOME": self.home} if self.home else {}))

    def unprompted(self):
        """gpg's options that keep it from any prompt."""
        return ["--batch", "--no-tty", "--pinentry-mode", "loopback"] + (
            ["--passphrase-file", self.passphrase] if self.passphrase else [])

    def gpg(self, *arguments, **options):
        users = [part for key in self.fingerprints for part in ("--local-user", key)]
        return run("gpg", "--quiet", "--yes", *self.unprompted(), *users, *arguments,
                   env=self.environment, **options)

    def detached(self, path, armor=True, output=None):
        """The file's detached signature, path.asc in ASCII armour, or
        path.sig, unarmoured."""
        output = output or f"{path}.{'asc' if armor else 'sig'}"
        self.gpg(*(["--armor"] if armor else []), "--detach-sign", "--output", output, path)
        return output

    def clearsign(self, path, output):
        self.gpg("--clearsign", "--output", output, path)

    def export(self, armor):
        """The public keys, for users to check with: in ASCII armour, or a
        keyring."""
        return subprocess.run(["gpg", "--batch", *(["--armor"] if armor else []), "--export",
                               *self.fingerprints], capture_output=True, check=True,
                              env=self.environment).stdout

    def check(self):
        """Fails, with the reason, where the keys cannot sign here without
        a prompt, or where a key, or the subkey that signs, has expired or
        expires within KEY_DAYS."""
        home = {"home": self.home} if self.home else {}
        for fingerprint in self.fingerprints:
            if not re.fullmatch(r"[0-9A-Fa-f]{40}", fingerprint):
                refuse("SALUTATION_SIGNING_KEY is not the 40 hex digits of a key's fingerprint,"
                       f" or several separated by spaces: '{fingerprint}'")
            if not keys("--list-secret-keys", fingerprint, **home):
                refuse(f"GnuPG's home {self.home or '~/.gnupg'} holds no secret key {fingerprint}")
            key = keys("--list-keys", fingerprint, **home)[0]
            expiring("the key", key)
            # The key's own capabilities, in capitals, are those that some
            # key of it that has not expired has: none of them signs where
            # each signing subkey has expired.
            if "S" not in key.capabilities:
                signers = [sub for sub in [key] + key.subkeys if "s" in sub.capabilities
                           and sub.expired]
                if signers:
                    expiring(f"the key {key.fingerprint}'s signing subkey", signers[-1])
                refuse(f"the key {key.fingerprint} has no key that can sign")
        if self.passphrase and not os.access(self.passphrase, os.R_OK):
            refuse("SALUTATION_SIGNING_PASS names no file that can be read")
        # The agent may hold the passphrase from an earlier use: it forgets
        # it, so that the probe tries the one given.
        for key in keys("--list-secret-keys", *self.fingerprints, **home):
            for grip in [key.keygrip] + [sub.keygrip for sub in key.subkeys]:
                subprocess.run(["gpg-connect-agent", f"CLEAR_PASSPHRASE --mode=normal {grip}",
                                "/bye"], capture_output=True, env=self.environment)
        users = [part for key in self.fingerprints for part in ("--local-user", key)]
        # The signature goes to a pipe: gpg removes a file it fails to write.
        probe = subprocess.run(["gpg", "--quiet", "--yes", *self.unprompted(), *users,
                                "--status-fd", "2", "--detach-sign"],
                               input=b"probe", capture_output=True, env=self.environment)
        status = probe.stderr.decode(errors="replace")
        if probe.returncode != 0:
            refuse(f"the keys {' '.join(self.fingerprints)} cannot sign here without a prompt:"
                   " is SALUTATION_SIGNING_PASS their passphrase?")
        # Each signature names the key or subkey that made it: the one that
        # must not expire soon either.
        made = [line.split()[7] for line in status.splitlines()
                if line.startswith("[GNUPG:] SIG_CREATED ")]
        if len(made) != len(self.fingerprints):
            refuse(f"gpg made {len(made)} signatures with the keys"
                   f" {' '.join(self.fingerprints)}, not one with each")
        for signer in made:
            key = keys("--list-keys", signer, **home)[0]
            for sub in key.subkeys:
                if sub.fingerprint == signer:
                    expiring(f"the key {key.fingerprint}'s signing subkey", sub)


def expiring(what, key):
    """Fails, naming the key or subkey as what, and the day, where it has
    expired or expires within KEY_DAYS."""
    if key.expires is None:
        return
    if key.expired:
        refuse(f"{what} {key.fingerprint} expired on {day(key.expires)}: extend its expiry"
               " (gpg --quick-set-expire), and publish the key again")
    if key.expires <= time.time() + KEY_DAYS * 86400:
        refuse(f"{what} {key.fingerprint} expires on {day(key.expires)}, within {KEY_DAYS}"
               " days: extend its expiry (gpg --quick-set-expire), and publish the key again")


def refuse(reason):
    fail(f"no signature can be made: {reason}")
