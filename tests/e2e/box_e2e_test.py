#!/usr/bin/python3
"""The Box destination end to end: kivo-host runs KivoBoxPlugin.dpo against
box-standin over TLS; the windows are read and used through AT-SPI, and the
stand-in's storage and request log tell what arrived."""

import os
import pathlib
import random
import sys
import tempfile

import kivo_e2e as e2e

SUCCESS = "Box : All the files uploaded successfully."
FAILED = "Box : Upload failed.\n"


def count(standin, fragment):
    return sum(1 for line in standin.requests if fragment in line)


def stored(standin, name):
    path = pathlib.Path(standin.storage) / "0" / name
    return path.read_bytes() if path.exists() else None


class Suite:
    def __init__(self, build):
        self.build = build
        self.failures = []
        self.scans = pathlib.Path(tempfile.mkdtemp(prefix="kivo-scans-"))
        self.a = e2e.ROOT / "samples" / "scan1.pdf"
        self.b = self.scans / "scan4.pdf"
        self.b.write_bytes(b"%PDF-1.4 second scan")

    def check(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def run(self, standin, files, options=(), on_window=e2e.dismiss_messages, wrapper=()):
        host = e2e.Host(self.build, "KivoBoxPlugin.dpo", files, e2e.settings(self.build, box=standin),
                        options, wrapper=wrapper)
        code, out, err = host.watch(on_window, timeout=120)
        self.check("exit status", code, 0)
        return host

    def two_files_then_new_versions(self):
        # Slow enough uploads that every progress text is on screen a while.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--slow-uploads", "400"]) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("messages", host.messages, [(SUCCESS, "blue"), (SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("progress", progress[:2], ["Uploading 1 / 2", "Uploading 2 / 2"])
            self.check("one sign-in", count(standin, "GET /api/oauth2/authorize"), 1)
            self.check("stored a", stored(standin, self.a.name), self.a.read_bytes())
            self.check("stored b", stored(standin, self.b.name), self.b.read_bytes())
            versions = list(pathlib.Path(standin.storage, ".versions").rglob("*"))
            self.check("new versions kept", len([v for v in versions if v.is_file()]) >= 2, True)

    def first_upload_refused(self):
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--fail-upload", "1:403"]) as standin:
            host = self.run(standin, [self.a, self.b])
            self.check("403", host.messages, [(FAILED + "Maximum file size reached.", "red")])
            self.check("second not tried", stored(standin, self.b.name), None)

    def token_expires_and_is_refreshed(self):
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--expire-tokens-after", "1"]) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("refresh", host.messages, [(SUCCESS, "blue"), (SUCCESS, "blue")])
            self.check("one sign-in", count(standin, "GET /api/oauth2/authorize"), 1)
            self.check("refreshes", count(standin, "POST /oauth2/token") >= 3, True)

    def refused_refresh_signs_in_again(self):
        options = ["--auto-approve", "--expire-tokens-after", "1", "--refuse-refresh"]
        with e2e.Standin(self.build, "box-standin", options) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("refused refresh", host.messages[:1],
                       [(FAILED + "Authorization session expired.", "red")])
            self.check("second sign-in", count(standin, "GET /api/oauth2/authorize"), 2)

    def refused_access(self):
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--deny"]) as standin:
            host = self.run(standin, [self.a])
            self.check("refused: messages", host.messages, [])
            self.check("refused: nothing stored", stored(standin, self.a.name), None)
            self.check("refused: no token request", count(standin, "POST /oauth2/token"), 0)

    def refused_sign_in_keeps_the_files(self):
        # The first consent is refused: that run ends quietly and keeps its
        # file, so the second run uploads both hand-overs.
        c = self.scans / "scan5.pdf"
        c.write_bytes(b"%PDF-1.4 third scan")
        with e2e.Standin(self.build, "box-standin",
                         ["--auto-approve", "--deny-first", "1", "--slow-uploads", "400"]) as standin:
            host = self.run(standin, [c], options=["--runs", "2"])
            self.check("kept files: messages", host.messages, [(SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("kept files: two uploads", progress[-1:], ["Uploading 2 / 2"])
            self.check("kept files: two sign-ins", count(standin, "GET /api/oauth2/authorize"), 2)
            self.check("kept files: stored", stored(standin, c.name), c.read_bytes())

    def large_file_in_a_session(self):
        big = self.scans / "big.pdf"
        rng = random.Random(5)
        with big.open("wb") as out:
            for _ in range(60):
                out.write(rng.randbytes(1000 * 1000))
        small = self.scans / "small.pdf"
        small.write_bytes(b"%PDF small")

        def peak(path, standin):
            report = self.scans / "time.txt"
            host = self.run(standin, [path], wrapper=["/usr/bin/time", "-f", "%M", "-o", str(report)])
            self.check("session message " + path.name, host.messages, [(SUCCESS, "blue")])
            return int(report.read_text().split()[-1]) * 1024

        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--commit-202"]) as standin:
            baseline = peak(small, standin)
            with_big = peak(big, standin)
            self.check("byte-exact", stored(standin, big.name) == big.read_bytes(), True)
            self.check("session used", count(standin, "/upload_sessions") >= 3, True)
            growth = with_big - baseline
            print("peak memory: %.1f MB with a small file, %.1f MB with 60 MB" % (baseline / 1e6, with_big / 1e6))
            self.check("memory grows far less than the file (%d MB)" % (growth // 1000000), growth < 30 * 1000 * 1000, True)


def main():
    return e2e.run_cases(Suite, ["two_files_then_new_versions", "first_upload_refused",
                           "token_expires_and_is_refreshed", "refused_refresh_signs_in_again",
                           "refused_access", "refused_sign_in_keeps_the_files",
                           "large_file_in_a_session"])


if __name__ == "__main__":
    sys.exit(main())
