# SPDX-License-Identifier: MIT
"""openssl as the release runs it for keys and certificates, and a
certificate issued by an authority of the release's own, which the
throwaway keys and the checks make: `openssl ca` dates one from and to any
time, in the past too."""
import os
import subprocess
import tempfile
import time

from .run import fail


def openssl(*arguments, input=None):
    """What openssl wrote, as bytes, given input on its standard input; where
    it fails, so does the release, with what it said."""
    done = subprocess.run(["openssl", *map(str, arguments)], input=input, capture_output=True)
    if done.returncode != 0:
        # openssl says why on its last line.
        said = done.stderr.decode(errors="replace").strip().splitlines()
        fail(f"openssl {' '.join(map(str, arguments))} failed with status {done.returncode}"
             + (f": {said[-1]}" if said else ""))
    return done.stdout


def stamp(seconds):
    """The time as `openssl ca` takes it."""
    return time.strftime("%Y%m%d%H%M%SZ", time.gmtime(seconds))


def issue(authority, key, request, certificate, extensions, start, end):
    """The request's certificate, written to certificate: issued by the
    authority (its certificate's path) with its key (unencrypted), with the
    extensions (lines of openssl's configuration), from start to end
    (seconds since 1970)."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(certificate)) as work:
        index, serial, config = (os.path.join(work, name) for name in ("index", "serial", "ca.cnf"))
        with open(index, "w", encoding="utf-8"):
            pass
        with open(serial, "w", encoding="utf-8") as file:
            file.write(f"{int.from_bytes(os.urandom(8), 'big'):016X}\n")
        with open(config, "w", encoding="utf-8") as file:
            file.write("\n".join([
                "[ca]", "default_ca = authority", "[authority]", f"database = {index}",
                f"new_certs_dir = {work}", f"serial = {serial}", f"certificate = {authority}",
                f"private_key = {key}", "default_md = sha256", "policy = any",
                "unique_subject = no", "[any]", "commonName = supplied", "[signing]",
                *extensions, ""]))
        openssl("ca", "-batch", "-config", config, "-extensions", "signing", "-notext", "-in",
                request, "-out", certificate, "-startdate", stamp(start), "-enddate", stamp(end))
    return certificate
