#!/usr/bin/python3
"""Both destinations called back into while they work. kivo-host calls into
the plug-in from a callback of its own main loop in the middle of a run or of
a sign-in (--reenter), or drives it from a second thread while its main thread
runs the loop (--from-thread), against stand-ins slowed enough that the
callback lands while files are on their way. Each case must end without a
crash, with the designed messages (read through AT-SPI) and with every file in
the stand-in's storage: a file handed over during a run goes with the next."""

import collections
import json
import pathlib
import re
import sys

import kivo_e2e as e2e

SERVICES = {
    "evernote": {"plugin": "KivoEvernotePlugin.dpo", "standin": "evernote-standin",
                 "slow": "--slow-notes", "title": "Evernote", "sign_in": "GET /OAuth.action"},
    "box": {"plugin": "KivoBoxPlugin.dpo", "standin": "box-standin",
            "slow": "--slow-uploads", "title": "Box", "sign_in": "GET /api/oauth2/authorize"},
}
SLOW_MS = "700"


def success(service):
    return (SERVICES[service]["title"] + " : All the files uploaded successfully.", "blue")


def dismiss_and_count(host, window):
    """Closes final messages as e2e.dismiss_messages does, and notes for each
    run (counted by the messages that ended the runs before it) the file
    counts its progress texts show ("Uploading i / N")."""
    counts = getattr(host, "file_counts", [])
    for text in e2e.labels(window):
        match = re.fullmatch(r"Uploading \d+ / (\d+)", text or "")
        if match:
            counts += [set() for _ in range(len(host.messages) + 1 - len(counts))]
            counts[len(host.messages)].add(int(match.group(1)))
    host.file_counts = counts
    e2e.dismiss_messages(host, window)


def stored(service, standin):
    """How many times each file name arrived, and the bytes last stored under it."""
    root = pathlib.Path(standin.storage)
    times, content = collections.Counter(), {}
    if service == "evernote":
        for meta in root.glob("*/note.json"):
            title = json.loads(meta.read_text()).get("title")
            times[title] += 1
            attached = meta.parent / title
            content[title] = attached.read_bytes() if attached.exists() else None
    else:
        for path in (root / "0").glob("*"):
            times[path.name] += 1
            content[path.name] = path.read_bytes()
    return times, content


class Suite(e2e.Suite):
    def __init__(self, build):
        super().__init__(build)
        scans = self.scans
        self.a = e2e.ROOT / "samples" / "scan1.pdf"
        self.b = scans / "second scan.pdf"
        self.b.write_bytes(b"%PDF-1.4 second scan")
        self.late = scans / "late scan.pdf"
        self.late.write_bytes(b"%PDF-1.4 handed over during a run")

    def drive(self, what, service, standin, files, options, timeout=120):
        """kivo-host with `options` on `files`; the host, or None when it hung or failed."""
        config = SERVICES[service]
        host = self.host(standin, files, options, plugin=config["plugin"], service=service)
        try:
            code, out, err = host.watch(dismiss_and_count, timeout=timeout)
        except AssertionError as hung:
            self.failures.append("%s: %s" % (what, hung))
            return None
        host.out = out
        self.check("%s: exit status (%s)" % (what, err.strip()[-400:]), code, 0)
        return host

    def check_files(self, what, service, standin, runs, late):
        """Each file of the command line once per run, the late one once."""
        times, content = stored(service, standin)
        expected = {self.a.name: self.a, self.b.name: self.b}
        if late:
            expected[self.late.name] = self.late
        for name, path in expected.items():
            self.check("%s: %s stored whole" % (what, name),
                       content.get(name) == path.read_bytes(), True)
        if service == "evernote":  # one note each time a file goes
            counts = {self.a.name: runs, self.b.name: runs}
            if late:
                counts[self.late.name] = 1
            self.check(what + ": notes", dict(times), counts)

    def reentry(self, service):
        # What the host calls from its loop, when, and whether it hands over
        # the late file first. "upload": signed in beforehand (--configure),
        # the callback comes while the first run's files go up; "sign-in": it
        # comes at the first turn of the loop, inside the first run's sign-in.
        cases = [
            ("set-file-list", "upload", True),
            ("execute", "upload", True),
            ("configure", "upload", False),
            ("destroy", "upload", False),
            ("unload", "upload", False),
            ("set-file-list", "sign-in", True),
            ("execute", "sign-in", True),
            ("configure", "sign-in", False),
            ("destroy", "sign-in", False),
            ("unload", "sign-in", False),
        ]
        config = SERVICES[service]
        for call, phase, late in cases:
            what = "%s %s during %s" % (service, call, phase)
            with e2e.Standin(self.build, config["standin"],
                             ["--auto-approve", config["slow"], SLOW_MS]) as standin:
                options = ["--runs", "2", "--reenter", call]
                options += ["--configure", "--reenter-delay", "500"] if phase == "upload" else []
                options += ["--reenter-file", str(self.late)] if late else []
                host = self.drive(what, service, standin, [self.a, self.b], options)
                if host is None:
                    continue
                self.check(what + ": called back during the run",
                           "kivo-host: called back (%s) during the first run" % call in host.out, True)
                self.check(what + ": messages", host.messages, [success(service)] * 2)
                # The late file goes not with the run it came during but with the next.
                self.check(what + ": files of each run", getattr(host, "file_counts", []),
                           [{2}, {3 if late else 2}])
                self.check_files(what, service, standin, 2, late)
                if call in ("configure", "execute"):
                    # Refused while one is under way: no second sign-in window.
                    self.check(what + ": sign-ins",
                               sum(config["sign_in"] in r for r in standin.requests), 1)

    def evernote_reentry(self):
        self.reentry("evernote")

    def box_reentry(self):
        self.reentry("box")

    def two_objects_share_one_sign_in(self):
        # A second object of the same plug-in asks for a run while the first
        # object's files go up (and Box's tokens are refreshed under it): it
        # has no effect then, its file waits, and once the first run is over
        # it goes with the pair the first left. One sign-in in all; every
        # refresh is taken (a stale refresh token would be refused).
        for service in SERVICES:
            config = SERVICES[service]
            extra = ["--expire-tokens-after", "1"] if service == "box" else []
            what = service + " two objects"
            with e2e.Standin(self.build, config["standin"],
                             ["--auto-approve", config["slow"], SLOW_MS, *extra]) as standin:
                options = ["--configure", "--runs", "2", "--reenter", "other-object",
                           "--reenter-file", str(self.late), "--reenter-delay", "500"]
                host = self.drive(what, service, standin, [self.a, self.b], options)
                if host is None:
                    continue
                self.check(what + ": called back during the run",
                           "kivo-host: called back (other-object) during the first run" in host.out,
                           True)
                self.check(what + ": messages", host.messages, [success(service)] * 3)
                self.check(what + ": files of each run", getattr(host, "file_counts", []),
                           [{2}, {2}, {1}])
                self.check_files(what, service, standin, 2, True)
                self.check(what + ": sign-ins", sum(config["sign_in"] in r for r in standin.requests), 1)
                if service == "box":
                    refreshes = sum("POST /oauth2/token 200" in r for r in standin.requests)
                    # The sign-in's exchange, then a refresh for each file after the first.
                    self.check(what + ": token requests, all granted", refreshes, 1 + 4)
                    self.check(what + ": none refused", sum("POST /oauth2/token 400" in r
                                                            for r in standin.requests), 0)

    def from_thread(self):
        # The sign-in within the first run, or beforehand through a call of
        # its own; both from the second thread.
        for service in SERVICES:
            for extra in ([], ["--configure"]):
                what = " ".join([service, "from a second thread", *extra])
                config = SERVICES[service]
                with e2e.Standin(self.build, config["standin"], ["--auto-approve"]) as standin:
                    host = self.drive(what, service, standin, [self.a, self.b],
                                      ["--from-thread", "--runs", "2", *extra], timeout=90)
                    if host is None:
                        continue
                    self.check(what + ": messages", host.messages, [success(service)] * 2)
                    self.check_files(what, service, standin, 2, False)


def main():
    return e2e.run_cases(Suite, ["evernote_reentry", "box_reentry", "two_objects_share_one_sign_in",
                                 "from_thread"])


if __name__ == "__main__":
    sys.exit(main())
