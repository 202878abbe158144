# SPDX-License-Identifier: MIT
"""Keys that sign nothing real, for the release's checks and for CI.

python3 -m release.throwaway FOLDER [NAME]

Makes, in FOLDER, which should have a short path (gpg-agent's socket goes
in it, and a socket's path has at most 108 characters), an OpenPGP key
with a passphrase, which expires, as a maintainer's should, in GnuPG's
home FOLDER/gnupg; and each channel's own keys (its throwaway()), which
last longer than a release asks of them. Prints the settings that hand
them to scripts/release, as `export` lines for the shell to read. NAME
tells one set from another. Where FOLDER holds OpenPGP keys already, a new
one is made beside them, with their passphrase, as when the key is
changed: the settings name the new one alone, and NAME must tell it from
the others; the channels' keys are made anew. The agent that gpg starts
stays until `GNUPGHOME=FOLDER/gnupg gpgconf --kill all` stops it."""
import base64
import importlib
import os
import shlex
import subprocess
import sys

from . import openpgp, tables


def secret(path):
    """A new password in the file path, for its owner alone."""
    with open(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600), "w") as file:
        file.write(base64.b64encode(os.urandom(24)).decode() + "\n")
    return path


def openpgp_key(folder, name):
    """The OpenPGP key's settings."""
    home = os.path.join(folder, "gnupg")
    os.makedirs(home, mode=0o700, exist_ok=True)
    os.chmod(home, 0o700)
    passphrase = os.path.join(folder, "signing-pass")
    if not os.path.exists(passphrase):
        secret(passphrase)
    environment = dict(os.environ, GNUPGHOME=home)
    user = f"{name} <throwaway@salutation.example>"
    made = subprocess.run(["gpg", "--batch", "--quiet", "--pinentry-mode", "loopback",
                           "--passphrase-file", passphrase, "--quick-gen-key", user,
                           "rsa3072", "sign", "2y"], capture_output=True, text=True,
                          env=environment)
    if made.returncode != 0:
        sys.exit(f"throwaway: gpg could not make a key: {made.stderr.strip()}")
    # Trusted from the start, so that no use of it stops to say so.
    subprocess.run(["gpg", "--batch", "--check-trustdb"], capture_output=True, env=environment)
    key = openpgp.keys("--list-secret-keys", f"={user}", home=home)[0]
    return {"GNUPGHOME": home, "SALUTATION_SIGNING_KEY": key.fingerprint,
            "SALUTATION_SIGNING_PASS": passphrase}


def make(folder, name="salutation test"):
    """Every throwaway key's settings: the OpenPGP key's, and each
    channel's own."""
    folder = os.path.realpath(folder)
    old = os.umask(0o077)
    try:
        settings = openpgp_key(folder, name)
        for channel in tables.CHANNELS:
            made = getattr(importlib.import_module(f"release.{channel}"), "throwaway", None)
            if made:
                settings.update(made(folder, name))
    finally:
        os.umask(old)
    return settings


def main(argv):
    if len(argv) not in (1, 2):
        sys.exit("usage: python3 -m release.throwaway FOLDER [NAME]")
    for key, value in make(*argv).items():
        print(f"export {key}={shlex.quote(value)}")


if __name__ == "__main__":
    main(sys.argv[1:])
