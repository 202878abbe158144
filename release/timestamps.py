# SPDX-License-Identifier: MIT
"""A throwaway time-stamping authority, for the release's checks and for
CI: a root certificate, ca.pem, for a verifier to trust, and from it a
time-stamping certificate and its key, both for ten years, as a real
authority's last long past any certificate that it stamps for; the two in
chain.pem, the authority's first. It answers each POST of an RFC 3161
request (application/timestamp-query) on 127.0.0.1, at a port of the
system's choosing, with the reply that `openssl ts -reply` makes of it
(application/timestamp-reply), as a signer asks a real one.

python3 -m release.timestamps FOLDER
    makes it in FOLDER, new, says its port as Python's http.server does,
    and answers until it is killed."""
import http.server
import os
import subprocess
import sys
import tempfile
import threading

from .run import run


def openssl(*arguments):
    run("openssl", *arguments)

DAYS = "3650"
QUERY = "application/timestamp-query"
REPLY = "application/timestamp-reply"
# Elliptic curve keys, which are made at once.
KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256")


def make(folder):
    """The certificates, the key and openssl ts's configuration, in folder,
    new; the path of the configuration."""
    os.mkdir(folder, 0o700)

    def path(name):
        return os.path.join(folder, name)

    openssl("req", "-x509", *KEY, "-nodes", "-days", DAYS,
            "-subj", "/CN=salutation test time-stamping CA",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign",
            "-keyout", path("ca.key"), "-out", path("ca.pem"))
    openssl("req", *KEY, "-nodes", "-subj", "/CN=salutation test time-stamping authority",
            "-keyout", path("tsa.key"), "-out", path("tsa.csr"))
    # A time stamp is taken only from a certificate for that alone: its one
    # extended key usage, and that critical.
    with open(path("tsa.ext"), "w", encoding="utf-8") as ext:
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=critical,timeStamping\n")
    openssl("x509", "-req", "-in", path("tsa.csr"), "-days", DAYS,
            "-CA", path("ca.pem"), "-CAkey", path("ca.key"), "-CAcreateserial",
            "-extfile", path("tsa.ext"), "-out", path("tsa.pem"))
    os.remove(path("ca.key"))
    with open(path("chain.pem"), "w", encoding="utf-8") as chain:
        for name in ("tsa.pem", "ca.pem"):
            with open(path(name), encoding="utf-8") as certificate:
                chain.write(certificate.read())
    with open(path("serial"), "w", encoding="utf-8") as serial:
        serial.write("01\n")
    # The reply carries the authority's certificate and its root, so that a
    # verifier needs the root alone.
    with open(path("openssl.cnf"), "w", encoding="utf-8") as config:
        config.write(f"""[tsa]
default_tsa = authority

[authority]
serial = {path("serial")}
signer_cert = {path("tsa.pem")}
signer_key = {path("tsa.key")}
certs = {path("ca.pem")}
signer_digest = sha256
# The enterprise number set aside for examples: no real policy.
default_policy = 1.3.6.1.4.1.32473.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = yes
ess_cert_id_chain = yes
ess_cert_id_alg = sha256
""")
    return path("openssl.cnf")


def handler(config):
    class Authority(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            if self.headers.get("Content-Type", "").split(";")[0].strip() != QUERY:
                self.send_error(415, f"not {QUERY}")
                return
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.TemporaryDirectory() as work:
                with open(os.path.join(work, "query"), "wb") as file:
                    file.write(query)
                made = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config,
                     "-queryfile", os.path.join(work, "query"),
                     "-out", os.path.join(work, "reply")],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
                if made.returncode != 0:
                    self.log_error("openssl ts -reply failed: %s", made.stderr.strip())
                    self.send_error(500, "openssl ts -reply failed")
                    return
                with open(os.path.join(work, "reply"), "rb") as file:
                    reply = file.read()
            self.send_response(200)
            self.send_header("Content-Type", REPLY)
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        # What went wrong is said; each request that went well is not.
        def log_request(self, *arguments):
            pass

    return Authority


class Authority:
    """The authority, made in folder, new, and answering until stopped."""

    def __init__(self, folder):
        self.root = os.path.join(folder, "ca.pem")
        self.chain = os.path.join(folder, "chain.pem")
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler(make(folder)))
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.port = self.server.server_address[1]
        self.url = f"http://127.0.0.1:{self.port}/"

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: python3 -m release.timestamps FOLDER")
    authority = Authority(os.path.abspath(sys.argv[1]))
    print(f"Serving HTTP on 127.0.0.1 port {authority.port} ({authority.url}) ...", flush=True)
    threading.Event().wait()
