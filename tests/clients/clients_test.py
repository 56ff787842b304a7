#!/usr/bin/env python3
"""The services' real clients against the stand-ins: Debian's rclone and Box's
own SDK against box-standin, Evernote's own SDK against evernote-standin.

    clients_test.py --build BUILD --work FOLDER CASE

FOLDER keeps the npm packages (installed there with `npm ci` from this
folder's package.json and package-lock.json, once). A case whose tool cannot
be had or run here says why and exits 77, CTest's skip.

rclone's Box backend has fixed host names, so its case makes a network
namespace of its own whose /etc/netns/NS/hosts names them 127.0.0.1 (`ip
netns exec` mounts it over /etc/hosts: no name is looked up in DNS), runs
itself there again, and serves box-standin on port 443 of that namespace's
loopback only."""

import argparse
import contextlib
import fcntl
import hashlib
import json
import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import urllib.error
import urllib.parse
import urllib.request
import ssl

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
SKIP = 77

BOX_HOSTS = ("api.box.com", "upload.box.com", "account.box.com")
NETNS_PREFIX = "kivo-clients-"
# The test's own OAuth clients, handed to the stand-ins.
BOX_CLIENT = ("kivo-clients-test", "Zb7xQ2mN4pR8tV1wY5cE9gJ3")
EVERNOTE_CONSUMER = ("kivo-clients-test", "c4T8wQ1zX6vB3nM7")
BIG_FILE = 60 * 1000 * 1000  # above rclone's 50 MiB, so it opens an upload session
SDK_BIG_FILE = 25 * 1000 * 1000  # above the 20 MB a session needs
WAIT = 180  # seconds any one client command may take


class Skip(Exception):
    """This case cannot run here; the text says why."""


class Failure(Exception):
    pass


def check(what, got, expected):
    if got != expected:
        raise Failure("%s: got %r, expected %r" % (what, got, expected))


def without_proxies(env):
    """Every client talks to loopback only, whatever the tester's settings."""
    env = {k: v for k, v in env.items() if not k.lower().endswith("_proxy")}
    env["NO_PROXY"] = env["no_proxy"] = "*"
    return env


def certificates(build):
    """A CA and a certificate for 127.0.0.1 and Box's host names."""
    folder = pathlib.Path(build).resolve() / "client-certs"
    subprocess.run([str(ROOT / "tools" / "make-test-certs"), str(folder), *BOX_HOSTS], check=True)
    return {"ca": str(folder / "ca.pem"), "cert": str(folder / "server.pem"),
            "key": str(folder / "server.key")}


class Standin:
    """A stand-in program on 127.0.0.1, logging its requests."""

    def __init__(self, build, program, options, port=0):
        self.storage = tempfile.mkdtemp(prefix="kivo-clients-%s-" % program)
        certs = certificates(build)
        command = [str(pathlib.Path(build) / "bin" / program), "--port", str(port),
                   "--storage", self.storage, "--cert", certs["cert"], "--key", certs["key"],
                   "--log-requests", "--auto-approve", *options]
        self.requests = []
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening https://127.0.0.1:"):
            self.proc.kill()
            raise Failure("%s did not start: %r %r" % (program, line, self.proc.stderr.read()))
        self.port = int(line.rsplit(":", 1)[1])
        self.host = "127.0.0.1:%d" % self.port
        threading.Thread(target=self._read_log, daemon=True).start()

    def _read_log(self):
        for line in self.proc.stderr:
            self.requests.append(line.strip())

    def said(self, fragment):
        return [line for line in self.requests if fragment in line]

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        shutil.rmtree(self.storage, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def run(command, env, what):
    """A client command; its output, or a Failure with what it said."""
    try:
        done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=WAIT)
    except subprocess.TimeoutExpired:
        raise Failure("%s took more than %d s" % (what, WAIT))
    if done.returncode != 0:
        raise Failure("%s failed (%d): %s" % (what, done.returncode,
                                              (done.stderr or done.stdout)[-2000:]))
    return done.stdout


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args, **kwargs):
        return None


def box_token(origin, ca):
    """A token pair got the way an application gets one: the authorization
    page (which the stand-in answers at once) and the code exchanged."""
    context = ssl.create_default_context(cafile=ca)
    opener = urllib.request.build_opener(urllib.request.HTTPSHandler(context=context),
                                         NoRedirect())
    query = urllib.parse.urlencode({"response_type": "code", "client_id": BOX_CLIENT[0],
                                    "state": "kivo-clients"})
    try:
        opener.open(origin + "/api/oauth2/authorize?" + query, timeout=30)
        raise Failure("the authorization page did not redirect")
    except urllib.error.HTTPError as redirect:
        if redirect.code != 302:
            raise Failure("the authorization page answered %d" % redirect.code)
        location = redirect.headers["Location"]
    code = urllib.parse.parse_qs(urllib.parse.urlsplit(location).query)["code"][0]
    form = urllib.parse.urlencode({"grant_type": "authorization_code", "code": code,
                                   "client_id": BOX_CLIENT[0],
                                   "client_secret": BOX_CLIENT[1]}).encode()
    with opener.open(origin + "/oauth2/token", data=form, timeout=30) as reply:
        return json.load(reply)


def sha1_of(path):
    digest = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def random_file(path, size):
    with open(path, "wb") as f:
        for _ in range(size // (1 << 20)):
            f.write(os.urandom(1 << 20))
        f.write(os.urandom(size % (1 << 20)))


# --- npm packages -------------------------------------------------------------

def node_packages(work):
    """The folder of the pinned npm packages, installed into `work` by `npm ci`
    once (again only when the lock file changes); Skip where Node.js or npm,
    or the packages, cannot be had."""
    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm:
        raise Skip("Node.js and npm are not installed (make deps installs them)")
    version = subprocess.run([node, "--version"], capture_output=True, text=True).stdout.strip()
    if int(version.lstrip("v").split(".")[0] or 0) < 16:
        raise Skip("Node.js %s is older than the SDKs need (16)" % version)
    work = pathlib.Path(work)
    work.mkdir(parents=True, exist_ok=True)
    lock = (HERE / "package-lock.json").read_bytes()
    stamp = hashlib.sha256(lock + (HERE / "package.json").read_bytes()).hexdigest()
    # The cases run in parallel; one installs, the others wait for it.
    with open(work / ".install-lock", "w") as guard:
        fcntl.flock(guard, fcntl.LOCK_EX)
        installed = work / "node_modules" / ".kivo-stamp"
        if not installed.exists() or installed.read_text() != stamp:
            shutil.copy(HERE / "package.json", work / "package.json")
            shutil.copy(HERE / "package-lock.json", work / "package-lock.json")
            try:
                done = subprocess.run([npm, "ci", "--no-audit", "--no-fund"], cwd=work,
                                      capture_output=True, text=True, timeout=600)
            except subprocess.TimeoutExpired:
                raise Skip("npm ci took more than 600 s: no npm registry within reach?")
            if done.returncode != 0:
                raise Skip("npm ci cannot install the SDKs here: " + done.stderr[-800:])
            installed.write_text(stamp)
    return work / "node_modules"


def node_env(modules, ca):
    env = without_proxies(os.environ)
    env["NODE_PATH"] = str(modules)
    env["NODE_EXTRA_CA_CERTS"] = ca
    return env


# --- cases ----------------------------------------------------------------------

def evernote_sdk_signs_in_and_creates_a_note(args):
    modules = node_packages(args.work)
    certs = certificates(args.build)
    with tempfile.TemporaryDirectory(prefix="kivo-clients-") as scratch, \
            Standin(args.build, "evernote-standin",
                    ["--consumer", "%s:%s" % EVERNOTE_CONSUMER]) as standin:
        scan = pathlib.Path(scratch) / "scan 1.pdf"
        scan.write_bytes(b"%PDF-1.4\n" + os.urandom(200000) + b"\n%%EOF\n")
        out = run(["node", str(HERE / "evernote_sdk_note.js"), standin.host, *EVERNOTE_CONSUMER,
                   str(scan)], node_env(modules, certs["ca"]), "Evernote's SDK")
        note = json.loads(out)
        check("the note's title", note["title"], scan.name)
        check("resources", len(note["resources"]), 1)
        stored = pathlib.Path(standin.storage) / note["guid"]
        check("the attached file as stored", (stored / scan.name).read_bytes(), scan.read_bytes())
        check("the note's content is kept", (stored / "content.enml").exists(), True)
        # Its own way: both token requests by POST, the parameters in the header.
        check("token requests", [line.split(" conn=")[0] for line in standin.said(" /oauth ")],
              ["POST /oauth 200", "POST /oauth 200"])
        # Its user store address has a doubled slash ("//edam/user"), which the service takes.
        check("the note store it was told of", len(standin.said("/edam/user 200")), 1)


def box_sdk_uploads_small_and_large(args):
    modules = node_packages(args.work)
    certs = certificates(args.build)
    with tempfile.TemporaryDirectory(prefix="kivo-clients-") as scratch, \
            Standin(args.build, "box-standin", ["--client", "%s:%s" % BOX_CLIENT]) as standin:
        origin = "https://" + standin.host
        token = box_token(origin, certs["ca"])["access_token"]
        files = [pathlib.Path(scratch) / name for name in ("scan1.pdf", "scan2.pdf", "big.pdf")]
        for path, size in zip(files, (150000, 90000, SDK_BIG_FILE)):
            random_file(path, size)
        out = run(["node", str(HERE / "box_sdk_uploads.js"), origin, token, "Scans 2024",
                   *map(str, files)], node_env(modules, certs["ca"]), "Box's SDK")
        got = json.loads(out)
        names = [path.name for path in files]
        check("the user", got["login"], "kivo@example.com")
        check("uploaded", got["uploaded"], names)
        check("the large file's size", got["bigSize"], SDK_BIG_FILE)
        check("listed a page at a time by marker", got["byMarker"], sorted(names))
        check("listed a page at a time by offset", got["byOffset"], sorted(names))
        folder = pathlib.Path(standin.storage) / "0" / "Scans 2024"
        for path in files:
            check("%s as stored" % path.name, sha1_of(folder / path.name), sha1_of(path))
        check("the large file went in parts",
              len(standin.said("PUT /api/2.0/files/upload_sessions/")) >= 3, True)
        check("one file after a preflight", len(standin.said("OPTIONS /2.0/files/content 200")), 1)


def rclone_copies_and_lists(args):
    if not shutil.which("rclone"):
        raise Skip("rclone is not installed (make deps installs it)")
    if os.geteuid() != 0:
        raise Skip("a network namespace of its own needs root")
    remove_stale_namespaces()
    name = "%s%d" % (NETNS_PREFIX, os.getpid())
    hosts = pathlib.Path("/etc/netns") / name
    if subprocess.run(["ip", "netns", "add", name], capture_output=True).returncode != 0:
        raise Skip("network namespaces cannot be made here")
    try:
        try:
            hosts.mkdir(parents=True)
            (hosts / "hosts").write_text(
                "127.0.0.1 localhost\n127.0.0.1 %s\n" % " ".join(BOX_HOSTS))
        except OSError as why:
            raise Skip("the namespace's hosts file cannot be written: %s" % why)
        subprocess.run(["ip", "-n", name, "link", "set", "lo", "up"], check=True)
        done = subprocess.run(["ip", "netns", "exec", name, sys.executable, __file__,
                               "--build", args.build, "--work", args.work, "--inside",
                               "rclone_copies_and_lists"], timeout=4 * WAIT)
        if done.returncode == SKIP:
            raise Skip("in its namespace (above)")
        if done.returncode != 0:
            raise Failure("rclone's case failed in its namespace (above)")
    finally:
        subprocess.run(["ip", "netns", "delete", name], capture_output=True)
        shutil.rmtree(hosts, ignore_errors=True)


def remove_stale_namespaces():
    """Namespaces and hosts files of this test whose run was killed."""
    for folder in pathlib.Path("/etc/netns").glob(NETNS_PREFIX + "*"):
        pid = folder.name[len(NETNS_PREFIX):]
        if pid.isdigit() and not pathlib.Path("/proc", pid).exists():
            subprocess.run(["ip", "netns", "delete", folder.name], capture_output=True)
            shutil.rmtree(folder, ignore_errors=True)


def rclone_inside(args):
    """In the namespace: box-standin on port 443, rclone with a token of it."""
    certs = certificates(args.build)
    with tempfile.TemporaryDirectory(prefix="kivo-clients-") as scratch, \
            Standin(args.build, "box-standin", ["--client", "%s:%s" % BOX_CLIENT],
                    port=443) as standin:
        token = box_token("https://api.box.com", certs["ca"])
        scratch = pathlib.Path(scratch)
        config = scratch / "rclone.conf"
        config.write_text("[box]\ntype = box\nclient_id = %s\nclient_secret = %s\ntoken = %s\n" % (
            *BOX_CLIENT, json.dumps({"access_token": token["access_token"],
                                     "token_type": "bearer",
                                     "refresh_token": token["refresh_token"],
                                     "expiry": "2099-01-01T00:00:00Z"})))
        source = scratch / "source"
        (source / "Scans" / "2024 March").mkdir(parents=True)
        files = {"scan0001.pdf": 120000, "Scans/scan0002.pdf": 80000,
                 "Scans/2024 March/scan0003.pdf": 5000, "Scans/2024 March/big.tif": BIG_FILE}
        for path, size in files.items():
            random_file(source / path, size)
        env = without_proxies(os.environ)
        env.update(SSL_CERT_FILE=certs["ca"], HOME=str(scratch), XDG_CACHE_HOME=str(scratch),
                   XDG_CONFIG_HOME=str(scratch))
        rclone = ["rclone", "--config", str(config), "--retries", "1", "--low-level-retries", "1",
                  "--contimeout", "30s", "--timeout", "60s"]
        run(rclone + ["copy", str(source / "scan0001.pdf"), "box:"], env, "rclone copy (a file)")
        run(rclone + ["copy", str(source / "Scans"), "box:Scans"], env, "rclone copy (a folder)")
        listed = json.loads(run(rclone + ["lsjson", "-R", "--hash", "box:"], env, "rclone lsjson"))
        got = {entry["Path"]: (entry["IsDir"], entry["Size"],
                               entry.get("Hashes", {}).get("sha1")) for entry in listed}
        expected = {"Scans": (True, -1, None), "Scans/2024 March": (True, -1, None)}
        expected.update({path: (False, size, sha1_of(source / path))
                         for path, size in files.items()})
        check("rclone lsjson -R", got, expected)
        check("rclone ls", sorted(run(rclone + ["ls", "box:"], env, "rclone ls").splitlines()),
              sorted("%9d %s" % (size, path) for path, size in files.items()))
        # A second copy finds everything there already.
        run(rclone + ["copy", str(source / "Scans"), "box:Scans"], env, "rclone copy (again)")
        for path in files:
            check("%s as stored" % path, sha1_of(pathlib.Path(standin.storage) / "0" / path),
                  sha1_of(source / path))
        check("the large file went in an upload session",
              len(standin.said("POST /api/2.0/files/upload_sessions 201")), 1)
        check("uploads of the first copies only",
              len(standin.said("POST /api/2.0/files/content 201")), 3)


CASES = {
    "rclone_copies_and_lists": rclone_copies_and_lists,
    "evernote_sdk_signs_in_and_creates_a_note": evernote_sdk_signs_in_and_creates_a_note,
    "box_sdk_uploads_small_and_large": box_sdk_uploads_small_and_large,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the build folder, with bin/")
    parser.add_argument("--work", required=True, help="where the npm packages go")
    parser.add_argument("--inside", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    args.build = str(pathlib.Path(args.build).resolve())
    args.work = str(pathlib.Path(args.work).resolve())
    try:
        (rclone_inside if args.inside else CASES[args.case])(args)
    except Skip as why:
        print("skip %s: %s" % (args.case, why), flush=True)
        return SKIP
    except Failure as why:
        print("FAIL %s: %s" % (args.case, why), flush=True)
        return 1
    print("ok   %s%s" % (args.case, " (in its namespace)" if args.inside else ""), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
