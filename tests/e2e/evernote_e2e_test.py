#!/usr/bin/python3
"""The Evernote destination end to end: kivo-host runs KivoEvernotePlugin.dpo
against evernote-standin over TLS; the windows are read and used through
AT-SPI, and the stand-in's storage and request log tell what arrived."""

import json
import pathlib
import subprocess
import sys
import tempfile
import time

import kivo_e2e as e2e

SUCCESS = "Evernote : All the files uploaded successfully."
FAILED = "Evernote : Upload failed.\n"


def notes(standin):
    found = {}
    for meta in pathlib.Path(standin.storage).glob("*/note.json"):
        data = json.loads(meta.read_text())
        found[data.get("title")] = data
    return found


def count(standin, fragment):
    return sum(1 for line in standin.requests if fragment in line)


class Suite:
    def __init__(self, build):
        self.build = build
        self.failures = []
        self.scans = pathlib.Path(tempfile.mkdtemp(prefix="kivo-scans-"))
        samples = e2e.ROOT / "samples"
        self.pdf = samples / "scan1.pdf"
        self.jpg = samples / "scan2.jpg"
        self.tiff = samples / "scan3.tiff"

    def check(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def run(self, standin, files, options=(), on_window=e2e.dismiss_messages, netns=None):
        host = e2e.Host(self.build, "KivoEvernotePlugin.dpo", files,
                        e2e.settings(self.build, evernote=standin), options, netns=netns)
        code, out, err = host.watch(on_window)
        self.check("exit status", code, 0)
        return host

    def three_files(self):
        # Slow enough notes that every progress text is on screen a while.
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--slow-notes", "400"]) as standin:
            host = self.run(standin, [self.pdf, self.jpg, self.tiff])
            self.check("messages", host.messages, [(SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("progress", progress, ["Uploading 1 / 3", "Uploading 2 / 3", "Uploading 3 / 3"])
            found = notes(standin)
            self.check("notes", sorted(found), ["scan1.pdf", "scan2.jpg", "scan3.tiff"])
            mimes = {title: json.dumps(data) for title, data in found.items()}
            for title, mime in (("scan1.pdf", "application/pdf"), ("scan2.jpg", "image/jpeg"),
                                ("scan3.tiff", "application/octet-stream")):
                self.check("mime of " + title, mime in mimes.get(title, ""), True)
            for path in (self.pdf, self.jpg, self.tiff):
                stored = list(pathlib.Path(standin.storage).glob("*/" + path.name))
                self.check("stored " + path.name, len(stored) == 1 and stored[0].read_bytes() == path.read_bytes(), True)

    def second_run_reuses_the_sign_in(self):
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [self.pdf], options=["--runs", "2"])
            self.check("messages", [m[0] for m in host.messages], [SUCCESS, SUCCESS])
            self.check("sign-in pages", count(standin, "GET /OAuth.action"), 1)
            self.check("token requests", count(standin, "GET /oauth "), 2)
            self.check("notes", len(list(pathlib.Path(standin.storage).glob("*/note.json"))), 2)

    def service_refusals(self):
        cases = [
            (["--quota-after", "1"], "Operation denied due to user storage limit. User Monthly Storage limit Reached."),
            (["--rate-limit-after", "1"], "Operation denied because the calling application has reached its hourly API call limit for this user."),
            (["--expire-after", "1"], "Authentication token expired."),
        ]
        for options, reason in cases:
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", *options]) as standin:
                host = self.run(standin, [self.pdf, self.jpg, self.tiff])
                self.check(options[0], host.messages, [(FAILED + reason, "red")])
                self.check(options[0] + " notes", sorted(notes(standin)), ["scan1.pdf"])
                self.check(options[0] + " third not tried", count(standin, "POST /edam/user"), 2)

    def missing_file_in_the_middle(self):
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [self.pdf, self.scans / "gone.pdf", self.tiff])
            self.check("missing file", host.messages,
                       [(FAILED + "Network failed to communicate with server.", "red")])
            self.check("missing file notes", sorted(notes(standin)), ["scan1.pdf"])

    def refused_or_closed_sign_in(self):
        def close_sign_in(host, window):
            e2e.dismiss_messages(host, window)
            if e2e.press(window, "Close") and not e2e.message_of(window):
                host.closed_sign_in = True
        for options, act in ((["--auto-approve", "--deny"], e2e.dismiss_messages), ([], close_sign_in)):
            with e2e.Standin(self.build, "evernote-standin", options) as standin:
                host = self.run(standin, [self.pdf, self.jpg], on_window=act)
                self.check("sign-in %r: messages" % options, host.messages, [])
                self.check("sign-in %r: notes" % options, notes(standin), {})
                self.check("sign-in %r: no access token" % options, count(standin, "GET /oauth ") <= 1, True)

    def refused_sign_in_empties_the_list(self):
        # The first consent is refused: that run drops its files, so the
        # second run uploads only its own hand-over.
        with e2e.Standin(self.build, "evernote-standin",
                         ["--auto-approve", "--deny-first", "1", "--slow-notes", "400"]) as standin:
            host = self.run(standin, [self.pdf], options=["--runs", "2"])
            self.check("emptied: messages", host.messages, [(SUCCESS, "blue")])
            self.check("emptied: progress", [t for t in host.seen_texts if t.startswith("Uploading")],
                       ["Uploading 1 / 1"])
            self.check("emptied: one note", len(notes(standin)), 1)

    def cancel_during_the_second_file(self):
        def cancel(host, window):
            e2e.dismiss_messages(host, window)
            if "Uploading 2 / 3" in e2e.labels(window) and not getattr(host, "cancelled", False):
                host.cancelled = e2e.press(window, "Cancel")
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--slow-notes", "1500"]) as standin:
            host = self.run(standin, [self.pdf, self.jpg, self.tiff], on_window=cancel)
            self.check("cancel pressed", getattr(host, "cancelled", False), True)
            self.check("cancel message", host.messages,
                       [(FAILED + "The operation was cancelled by the user.", "red")])
            self.check("cancel notes", sorted(notes(standin)), ["scan1.pdf", "scan2.jpg"])
            self.check("cancel seen", "Cancelling" in host.seen_texts, True)

    def front_panel(self):
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [self.pdf, self.jpg], options=["--front-panel"])
            self.check("front panel message", host.messages, [(SUCCESS, "blue")])
            self.check("no progress window", [t for t in host.seen_texts if t.startswith("Uploading")], [])

    def wrong_consumer_secret(self):
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--consumer", "lumbardtoxenq:other"]) as standin:
            host = self.run(standin, [self.pdf])
            self.check("wrong secret", host.messages,
                       [("Evernote : Failed to get the temporary token so couldn\u2019t show the sign-in page", "red")])

    def no_network(self):
        netns = "kivo-e2e-%d" % time.monotonic_ns()
        if subprocess.run(["ip", "netns", "add", netns], capture_output=True).returncode != 0:
            print("SKIP no network: network namespaces cannot be created here")
            return
        try:
            subprocess.run(["ip", "netns", "exec", netns, "ip", "link", "set", "lo", "up"], check=True)
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"], netns=netns) as standin:
                host = self.run(standin, [self.pdf], netns=netns)
                self.check("no network message", host.messages,
                           [("Evernote : Network failed to communicate with server.", "red")])
                self.check("no request", standin.requests, [])
        finally:
            subprocess.run(["ip", "netns", "delete", netns], capture_output=True)


def main():
    return e2e.run_cases(Suite, ["three_files", "second_run_reuses_the_sign_in", "service_refusals",
                           "missing_file_in_the_middle", "refused_or_closed_sign_in",
                           "refused_sign_in_empties_the_list",
                           "cancel_during_the_second_file", "front_panel", "wrong_consumer_secret",
                           "no_network"])


if __name__ == "__main__":
    sys.exit(main())
