#!/usr/bin/python3
"""The Box destination end to end: kivo-host runs KivoBoxPlugin.dpo against
box-standin over TLS; the windows are read and used through AT-SPI, and the
stand-in's storage and request log tell what arrived."""

import os
import pathlib
import random
import signal
import socket
import sys
import threading
import time

import kivo_e2e as e2e

SUCCESS = "Box : All the files uploaded successfully."
FAILED = "Box : Upload failed.\n"
# A failure that has no reason of its own to give (a bad digest or name, a
# 409 that is not a name clash, an expired session, ...): the first line alone.
FAILED_ALONE = "Box : Upload failed."
UNAVAILABLE = "Service Unavailable. Please try again later."
# The texts chosen for failures without a text of their own: the network one
# (no reply, or one that cannot be read), and the sign-in's token exchange.
NETWORK = "Network failed to communicate with server."
NO_TOKEN = "Failed to get the Access Token so couldn’t handle Box storage."
NO_TEMPORARY_TOKEN = "Failed to get the temporary token so couldn’t handle Box storage."
SERVER_FAULT = "Unexpected problem with the service. Please try again."
NETWORK_FAILED = "Box : " + NETWORK
# A hostile reply may cost the host no more memory than this over a friendly run.
MEMORY_HEADROOM = 64 * 1000 * 1000


def stored(standin, name):
    path = pathlib.Path(standin.storage) / "0" / name
    return path.read_bytes() if path.exists() else None


def stored_names(standin):
    folder = pathlib.Path(standin.storage) / "0"
    return sorted(p.name for p in folder.iterdir()) if folder.exists() else []


class SilentListener:
    """A TCP port on 127.0.0.1 that takes connections and never answers;
    .connections holds what each connection sent (within a second)."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.bind(("127.0.0.1", 0))
        self.socket.listen(8)
        self.socket.settimeout(0.2)
        self.port = self.socket.getsockname()[1]
        self.connections = []
        self._open = True
        self._thread = threading.Thread(target=self._accept, daemon=True)
        self._thread.start()

    def _accept(self):
        while self._open:
            try:
                connection, _ = self.socket.accept()
            except OSError:
                continue
            with connection:
                connection.settimeout(1)
                try:
                    self.connections.append(connection.recv(65536))
                except OSError:
                    self.connections.append(b"")

    def close(self):
        self._open = False
        self._thread.join()
        self.socket.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Suite(e2e.Suite):
    PLUGIN = "KivoBoxPlugin.dpo"
    SERVICE = "box"
    STANDIN = "box-standin"
    SLOW_OPTION = "--slow-uploads"
    SIGN_IN_FORM = "/api/oauth2/authorize"
    SUCCESS = SUCCESS
    RUN_TIMEOUT = 120

    def __init__(self, build):
        super().__init__(build)
        self.a = e2e.ROOT / "samples" / "scan1.pdf"
        self.b = self.scans / "scan4.pdf"
        self.b.write_bytes(b"%PDF-1.4 second scan")

    def two_files_then_numbered_names(self):
        # Slow enough uploads that every progress text is on screen a while.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--slow-uploads", "400"]) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("messages", host.messages, [(SUCCESS, "blue"), (SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("progress", progress[:2], ["Uploading 1 / 2", "Uploading 2 / 2"])
            self.check("one sign-in", e2e.count(standin, "GET /api/oauth2/authorize"), 1)
            # The files of a run go over one kept connection.
            uploads = e2e.connections(standin, "POST /api/2.0/files/content")
            self.check("one connection for both files", len(set(uploads[:2])), 1)
            self.check("stored a", stored(standin, self.a.name), self.a.read_bytes())
            self.check("stored b", stored(standin, self.b.name), self.b.read_bytes())
            # The same names again: numbered names beside them, nothing replaced.
            self.check("stored a again", stored(standin, "scan1 (1).pdf"), self.a.read_bytes())
            self.check("stored b again", stored(standin, "scan4 (1).pdf"), self.b.read_bytes())
            versions = list(pathlib.Path(standin.storage, ".versions").rglob("*"))
            self.check("no new versions", [v for v in versions if v.is_file()], [])

    def latin1_file_name(self):
        # A file whose name is not UTF-8 (Latin-1 e acute) still arrives whole.
        latin1 = pathlib.Path(os.fsdecode(bytes(self.scans) + b"/caf\xe9.pdf"))
        latin1.write_bytes(b"%PDF-1.4 latin-1 name")
        with e2e.Standin(self.build, "box-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [latin1])
            self.check("latin-1 name: messages", host.messages, [(SUCCESS, "blue")])
            stored = [p for p in pathlib.Path(standin.storage, "0").iterdir()
                      if p.is_file() and p.read_bytes() == latin1.read_bytes()]
            self.check("latin-1 name: stored byte for byte", len(stored), 1)

    def first_upload_refused(self):
        # Only a file too large for the account says so; other refusals of
        # the same status have no text of their own.
        for failure, message in [("1:403:1:file_size_limit_exceeded", FAILED + "Maximum file size reached."),
                                 ("1:413", FAILED + "Maximum file size reached."),
                                 ("1:403", FAILED_ALONE),
                                 ("1:403:1:storage_limit_exceeded", FAILED_ALONE)]:
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--fail-upload", failure]) as standin:
                host = self.run(standin, [self.a, self.b])
                self.check(failure, host.messages, [(message, "red")])
                self.check(failure + ": second not tried", stored(standin, self.b.name), None)
                # One record for a support desk: the call, Box's status, code and request id.
                status, code = failure.split(":")[1], (failure.split(":")[3:] or [None])[0]
                records = e2e.failure_records(host)
                self.check(failure + ": one record", len(records), 1)
                record = records[0] if records else ""
                code = code or {"403": "access_denied_insufficient_permissions",
                                "413": "request_entity_too_large"}[status]
                for part in ("Box: post_files_content failed", "HTTP status " + status, "code " + code,
                             "request id "):
                    self.check("%s: the record names %r: %r" % (failure, part, record), part in record, True)

    def every_request_recorded_when_asked(self):
        # KIVO_DEBUG=1: one record a request, addresses without their queries;
        # the search after each case finds no secret in any of them.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--fail-upload", "1:401",
                                                     "--fail-upload", "2:503"]) as standin:
            env = e2e.settings(self.build, box=standin)
            env["KIVO_DEBUG"] = "1"
            host = self.run_catching("debug records", standin, [self.a], env=env)
            self.check("debug records: messages", host.messages, [(SUCCESS, "blue")])
            recorded = [line for line in host.stderr.splitlines()
                        if "kivo-Message" in line and "POST https://" in line
                        and "/api/2.0/files/content" in line]
            # Refused (401), again after the refresh (503), and taken.
            self.check("debug records: each upload request", len(recorded), 3)
            self.check("debug records: the token request",
                       any("POST https://%s/oauth2/token: HTTP status 200" % standin.host in line
                           for line in host.stderr.splitlines()), True)


    def token_expires_and_is_refreshed(self):
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--expire-tokens-after", "1"]) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("refresh", host.messages, [(SUCCESS, "blue"), (SUCCESS, "blue")])
            self.check("one sign-in", e2e.count(standin, "GET /api/oauth2/authorize"), 1)
            self.check("refreshes", e2e.count(standin, "POST /oauth2/token") >= 3, True)

    def refused_refresh_signs_in_again(self):
        options = ["--auto-approve", "--expire-tokens-after", "1", "--refuse-refresh"]
        with e2e.Standin(self.build, "box-standin", options) as standin:
            host = self.run(standin, [self.a, self.b], options=["--runs", "2"])
            self.check("refused refresh", host.messages[:1],
                       [(FAILED + "Authorization session expired.", "red")])
            self.check("second sign-in", e2e.count(standin, "GET /api/oauth2/authorize"), 2)

    def refused_access(self):
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--deny"]) as standin:
            host = self.run(standin, [self.a])
            self.check("refused: messages", host.messages, [])
            self.check("refused: nothing stored", stored(standin, self.a.name), None)
            self.check("refused: no token request", e2e.count(standin, "POST /oauth2/token"), 0)
            # The consent page was really requested, and answered with the
            # refusal's redirect (a window that never opened would pass the rest).
            self.check("refused: consent page requested", e2e.count(standin, "GET /api/oauth2/authorize 302"), 1)

    def refused_sign_in_keeps_the_files(self):
        # The first consent is refused: that run ends quietly and keeps its
        # file, so the second run uploads both hand-overs.
        c = self.scans / "scan5.pdf"
        c.write_bytes(b"%PDF-1.4 third scan")
        with e2e.Standin(self.build, "box-standin",
                         ["--auto-approve", "--deny-first", "1", "--slow-uploads", "400"]) as standin:
            host = self.run(standin, [c], options=["--runs", "2"], status=e2e.SIGN_IN_REFUSED)
            self.check("kept files: messages", host.messages, [(SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("kept files: two uploads", progress[-1:], ["Uploading 2 / 2"])
            self.check("kept files: two sign-ins", e2e.count(standin, "GET /api/oauth2/authorize"), 2)
            self.check("kept files: stored", stored(standin, c.name), c.read_bytes())

    def sign_in_answered_with_box_s_error(self):
        # Box answers the consent with an error of its own instead of a code:
        # the sign-in ends at once with the reason (the redirect page never
        # loaded), the run's file kept as after a refusal; the next run signs
        # in and sends both hand-overs.
        for error, reason in [("temporarily_unavailable", UNAVAILABLE),
                              ("invalid_scope", NO_TEMPORARY_TOKEN),
                              ("server_error", SERVER_FAULT)]:
            options = ["--auto-approve", "--refuse-with", error + ":1", "--slow-uploads", "400"]
            with e2e.Standin(self.build, "box-standin", options) as standin:
                host = self.run_catching(error, standin, [self.a], ["--runs", "2"])
                self.check(error + ": messages", host.messages, [("Box : " + reason, "red"), (SUCCESS, "blue")])
                self.check(error + ": redirect page asked for", e2e.count(standin, "GET /oauth2/ "), 0)
                self.check(error + ": two sign-ins", e2e.count(standin, "GET /api/oauth2/authorize 302"), 2)
                self.check(error + ": one token request", e2e.count(standin, "POST /oauth2/token"), 1)
                self.check(error + ": uploads", [t for t in host.seen_texts if t.startswith("Uploading")][-1:],
                           ["Uploading 2 / 2"])
                self.check(error + ": stored twice", stored_names(standin), ["scan1 (1).pdf", "scan1.pdf"])
                # The record names Box's error and its description.
                records = e2e.failure_records(host)
                self.check(error + ": one record", len(records), 1)
                record = records[0] if records else ""
                for part in ("Box: get_authorize failed", "code " + error,
                             "box-standin answers this consent with " + error):
                    self.check("%s: the record names %r: %r" % (error, part, record), part in record, True)

    def large_file(self):
        """A 60 MB file: an upload session of eight parts."""
        big = self.scans / "big.pdf"
        if not big.exists():
            rng = random.Random(5)
            with big.open("wb") as out:
                for _ in range(60):
                    out.write(rng.randbytes(1000 * 1000))
        return big

    def large_file_in_a_session(self):
        big = self.large_file()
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
            self.check("session used", e2e.count(standin, "/upload_sessions") >= 3, True)
            growth = with_big - baseline
            print("peak memory: %.1f MB with a small file, %.1f MB with 60 MB" % (baseline / 1e6, with_big / 1e6))
            if os.environ.get("KIVO_SANITIZED"):
                # AddressSanitizer holds freed memory back for a while: peaks say nothing there.
                print("skipped: memory growth check (sanitized build)", flush=True)
            else:
                self.check("memory grows far less than the file (%d MB)" % (growth // 1000000), growth < 30 * 1000 * 1000, True)

    # Hostile servers: each fault is played for the first requests of its
    # kind only, so the same loaded plug-in's next run shows it recovered.

    def session_file(self):
        """A file above the one-request limit (50 MiB), so it goes through a session."""
        path = self.scans / "session scan.pdf"
        if not path.exists():
            block = random.Random(7).randbytes(1000 * 1000)
            with path.open("wb") as out:
                for i in range(53):
                    out.write(i.to_bytes(4, "big") + block[4:])
        return path

    def timed_runs(self, what, standin, files, runs=2, timeout=150):
        """kivo-host's runs under /usr/bin/time; the host gets .message_times
        (seconds from its start, one for each message) and .peak (bytes, None
        when unknown)."""
        report = self.scans / "time.txt"
        report.unlink(missing_ok=True)
        host = self.host(standin, files, ["--runs", str(runs)],
                         wrapper=["/usr/bin/time", "-f", "%M", "-o", str(report)])
        start = time.monotonic()
        host.message_times = []
        host.peak = None

        def on_window(h, window):
            seen = time.monotonic() - start
            e2e.dismiss_messages(h, window)
            h.message_times += [seen] * (len(h.messages) - len(h.message_times))

        if not self.watch_catching(what, host, on_window, timeout):
            return host
        if report.exists():
            host.peak = int(report.read_text().split()[-1]) * 1024
        return host

    def friendly_peak(self):
        """Peak memory of two runs with a small file against a friendly server."""
        if not hasattr(self, "_friendly_peak"):
            small = self.scans / "friendly.pdf"
            small.write_bytes(b"%PDF-1.4 friendly")
            with e2e.Standin(self.build, "box-standin", ["--auto-approve"]) as standin:
                self._friendly_peak = self.timed_runs("friendly server", standin, [small]).peak
                print("friendly server: peak %s bytes" % self._friendly_peak, flush=True)
        return self._friendly_peak

    def check_hostile(self, what, host, messages, within, faulty_run=None):
        """The designed messages; the run that met the fault (by default the
        first that failed) over within `within` seconds of its start (the
        host's start, or the message that ended the run before); memory in
        bounds."""
        self.check(what + ": messages", host.messages, messages)
        if faulty_run is None:
            faulty_run = next(i for i, (text, _) in enumerate(messages) if text != SUCCESS)
        times = host.message_times
        took = None
        if faulty_run < len(times):
            took = times[faulty_run] - (times[faulty_run - 1] if faulty_run > 0 else 0)
        print("%s: run %d over after %s s, peak %s MB" % (
            what, faulty_run + 1, "%.1f" % took if took is not None else "-",
            "%.1f" % (host.peak / 1e6) if host.peak else "-"), flush=True)
        self.check(what + ": run over within %d s (took %s)" % (within, took),
                   took is not None and took < within, True)
        if os.environ.get("KIVO_SANITIZED"):
            # AddressSanitizer holds freed memory back: peaks say nothing there.
            print("skipped: %s peak memory check (sanitized build)" % what, flush=True)
            return
        friendly = self.friendly_peak()
        limit = friendly + MEMORY_HEADROOM if friendly else None
        self.check(what + ": peak memory %s below %s" % (host.peak, limit),
                   host.peak is not None and limit is not None and host.peak < limit, True)

    def retry_after_overflow(self):
        # Retry-After 1, then 2^31-1: together past any budget, never slept;
        # the file fails as one Box still limits.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--overflow-retry-after", "2"]) as standin:
            host = self.timed_runs("overflowing Retry-After", standin, [self.a])
            self.check_hostile("overflowing Retry-After", host,
                               [(FAILED + UNAVAILABLE, "red"), (SUCCESS, "blue")], within=20)
            self.check("overflowing Retry-After: 429s", e2e.count(standin, "/files/content 429"), 2)
            self.check("overflowing Retry-After: stored", stored(standin, self.a.name), self.a.read_bytes())

    def deep_part_reply(self):
        big = self.session_file()
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--deep-part-reply", "1"]) as standin:
            host = self.timed_runs("deep part reply", standin, [big])
            self.check_hostile("deep part reply", host, [(FAILED + NETWORK, "red"), (SUCCESS, "blue")],
                               within=30)
            self.check("deep part reply: stored", stored(standin, big.name) == big.read_bytes(), True)

    def endless_replies(self):
        cases = [
            # The upload went through; its reply is given up on unread, and a
            # preflight finds the file there, of these very bytes: stored.
            ("endless upload reply", "--endless-upload-reply",
             [(SUCCESS, "blue"), (SUCCESS, "blue")], 1, 0),
            # At sign-in: the token never arrives, so the next run signs in again.
            ("endless token reply", "--endless-token-reply",
             [(NO_TOKEN, "red"), (FAILED + NETWORK, "red"), (SUCCESS, "blue")], 2, None),
        ]
        for what, option, messages, sign_ins, faulty_run in cases:
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", option, "1"]) as standin:
                host = self.timed_runs(what, standin, [self.a])
                self.check_hostile(what, host, messages, within=20, faulty_run=faulty_run)
                self.check(what + ": sign-ins", e2e.count(standin, "GET /api/oauth2/authorize"), sign_ins)
                if option == "--endless-upload-reply":
                    self.check(what + ": stored once by each run", stored_names(standin),
                               ["scan1 (1).pdf", "scan1.pdf"])

    def trickling_reply(self):
        # One byte a second: far below what any link gives, so the client
        # gives up on it after its stall time (30 s) instead of for ever, and
        # tries again; the file was stored by the first try, which the second
        # sees by its digest: one file, not a second copy under a number.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--trickle-upload-reply", "1"]) as standin:
            host = self.timed_runs("trickling reply", standin, [self.a])
            self.check_hostile("trickling reply", host, [(SUCCESS, "blue"), (SUCCESS, "blue")],
                               within=50, faulty_run=0)
            self.check("trickling reply: stored once, then once more by the second run",
                       sorted(p.name for p in pathlib.Path(standin.storage, "0").iterdir()),
                       ["scan1 (1).pdf", "scan1.pdf"])

    def absurd_part_sizes(self):
        big = self.session_file()
        for size in (1, 1 << 40):
            what = "part size %d" % size
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--part-size", "%d:1" % size]) as standin:
                host = self.timed_runs(what, standin, [big])
                self.check_hostile(what, host, [(FAILED + NETWORK, "red"), (SUCCESS, "blue")], within=20)
                # The second run's parts only: the first refused its session before any part.
                self.check(what + ": parts sent", e2e.count(standin, "PUT /api/2.0/files/upload_sessions/"),
                           (big.stat().st_size + 8388607) // 8388608)
                self.check(what + ": stored", stored(standin, big.name) == big.read_bytes(), True)

    def path_like_ids(self):
        # Ids that would climb out of the API's paths. A taken name goes to
        # the first free numbered name, so the 409's id is never needed; a
        # session's id is, and such a session is given up.
        big = self.session_file()
        cases = [
            ("conflict id", "--conflict-id", self.a, [(SUCCESS, "blue"), (SUCCESS, "blue")], 1,
             "scan1 (1).pdf"),
            ("session id", "--session-id", big, [(FAILED + NETWORK, "red"), (SUCCESS, "blue")], 0,
             big.name),
        ]
        for what, option, path, messages, faulty_run, stored_as in cases:
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", option, "../../x:1"]) as standin:
                host = self.timed_runs(what, standin, [path])
                self.check_hostile(what, host, messages, within=20, faulty_run=faulty_run)
                astray = [line for line in standin.requests if " 404 " in line + " " or "/x" in line]
                self.check(what + ": requests outside the API", astray, [])
                self.check(what + ": stored", stored(standin, stored_as) == path.read_bytes(), True)

    # Box's wire as it stands: a session's own addresses, 409s that are not
    # name clashes, names taken meanwhile, sessions that expire.

    def session_endpoints_on_another_path(self):
        big = self.large_file()
        moved = "/api/2.0/other_sessions/"
        options = ["--auto-approve", "--session-endpoints-path", moved.rstrip("/")]
        with e2e.Standin(self.build, "box-standin", options) as standin:
            host = self.run(standin, [big])
            self.check("moved session: messages", host.messages, [(SUCCESS, "blue")])
            self.check("moved session: byte-exact", stored(standin, big.name) == big.read_bytes(), True)
            self.check("moved session: parts there", e2e.count(standin, "PUT " + moved),
                       (big.stat().st_size + 8388607) // 8388608)
            self.check("moved session: commit there", e2e.count(standin, "/commit 201"), 1)
            self.check("moved session: nothing at the usual place",
                       e2e.count(standin, "/api/2.0/files/upload_sessions/"), 0)

    def session_endpoints_off_the_upload_origin(self):
        # Another port, or plain http: the token would go there. The file
        # fails before any part, and that server hears nothing.
        big = self.session_file()
        for scheme in ("https", "http"):
            with SilentListener() as elsewhere, e2e.Standin(
                    self.build, "box-standin",
                    ["--auto-approve", "--session-endpoints-origin",
                     "%s://127.0.0.1:%d" % (scheme, elsewhere.port)]) as standin:
                host = self.run(standin, [big])
                self.check(scheme + " elsewhere: messages", host.messages, [(FAILED_ALONE, "red")])
                self.check(scheme + " elsewhere: connections there", elsewhere.connections, [])
                self.check(scheme + " elsewhere: session made", e2e.count(standin, "upload_sessions 201"), 1)
                self.check(scheme + " elsewhere: parts", e2e.count(standin, "PUT "), 0)
                self.check(scheme + " elsewhere: stored", stored_names(standin), [])

    def conflict_that_is_not_a_name_clash(self):
        # Sent once, never again under a numbered name.
        for code in ("operation_blocked_temporary", "name_temporarily_reserved"):
            with e2e.Standin(self.build, "box-standin",
                             ["--auto-approve", "--fail-upload", "1:409:1:" + code]) as standin:
                host = self.run(standin, [self.a])
                self.check(code + ": messages", host.messages, [(FAILED_ALONE, "red")])
                self.check(code + ": sent once", e2e.count(standin, "POST /api/2.0/files/content"), 1)
                sent = [i for i, line in enumerate(standin.requests)
                        if line.startswith("POST /api/2.0/files/content")]
                self.check(code + ": no name asked for after it",
                           [line for line in standin.requests[sent[0]:] if line.startswith("OPTIONS ")]
                           if sent else None, [])
                self.check(code + ": stored", stored_names(standin), [])

    def name_taken_while_the_session_ran(self):
        big = self.session_file()
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--name-taken-at-commit", "1"]) as standin:
            host = self.run(standin, [big])
            self.check("taken at commit: messages", host.messages, [(SUCCESS, "blue")])
            self.check("taken at commit: stored numbered",
                       stored(standin, "session scan (1).pdf") == big.read_bytes(), True)
            self.check("taken at commit: the other file kept",
                       stored(standin, big.name) not in (None, big.read_bytes()), True)
            self.check("taken at commit: commits", e2e.count(standin, "/commit "), 2)
            self.check("taken at commit: parts sent once", e2e.count(standin, "PUT "),
                       (big.stat().st_size + 8388607) // 8388608)

    def session_that_expires_keeps_the_sign_in(self):
        # Box's 410 says nothing about the tokens: the next run uploads
        # without signing in again.
        big = self.session_file()
        options = ["--auto-approve", "--expire-session-after-parts", "2:1"]
        with e2e.Standin(self.build, "box-standin", options) as standin:
            host = self.run(standin, [big], options=["--runs", "2"])
            self.check("expired session: messages", host.messages,
                       [(FAILED_ALONE, "red"), (SUCCESS, "blue")])
            self.check("expired session: 410s", e2e.count(standin, " 410 ") >= 1, True)
            self.check("expired session: one sign-in", e2e.count(standin, "GET /api/oauth2/authorize"), 1)
            self.check("expired session: no refresh", e2e.count(standin, "POST /oauth2/token"), 1)
            self.check("expired session: stored", stored(standin, big.name) == big.read_bytes(), True)

    def bad_digest_or_name_is_not_an_expired_token(self):
        spaced = self.scans / "trailing space.pdf "
        spaced.write_bytes(b"%PDF-1.4 a name Box refuses")
        for what, options, path in [
                ("bad digest", ["--fail-upload", "1:400:1:bad_digest"], self.a),
                ("name too long", ["--fail-upload", "1:400:1:item_name_too_long"], self.a),
                ("invalid name", [], spaced)]:
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", *options]) as standin:
                host = self.run(standin, [path])
                self.check(what + ": messages", host.messages, [(FAILED_ALONE, "red")])
                self.check(what + ": refused", e2e.count(standin, "POST /api/2.0/files/content 400"), 1)

    def dropped_links_are_tried_again(self):
        # The first two parts' connections are cut half way, and, for a small
        # file, its one request once: each goes again after a short wait, the
        # files arrive whole, and no part Box took is sent twice.
        big = e2e.big_file(self.scans / "cut parts.pdf", 60, 31)
        parts = (big.stat().st_size + 8388607) // 8388608
        small = self.scans / "cut once.pdf"
        small.write_bytes(b"%PDF-1.4 " + bytes(range(256)) * 400)
        for what, path, cuts in (("parts", big, "2"), ("one request", small, "1")):
            with e2e.Standin(self.build, "box-standin",
                             ["--auto-approve", "--cut-file-requests", cuts]) as standin:
                host = self.run_catching(what + " cut", standin, [path], timeout=120)
                self.check(what + " cut: messages", host.messages, [(SUCCESS, "blue")])
                self.check(what + " cut: stored byte for byte", stored(standin, path.name) == path.read_bytes(),
                           True)
                if path is big:
                    self.check("parts cut: parts taken, each once",
                               e2e.count(standin, "PUT /api/2.0/files/upload_sessions/") - int(cuts), parts)
                    self.check("parts cut: parts answered", sum(
                        " 200 " in line for line in standin.requests if line.startswith("PUT ")), parts)
                else:
                    self.check("one request cut: sent twice", e2e.count(standin, "POST /api/2.0/files/content"), 2)

    def signal_during_an_upload_session(self):
        # SIGTERM or SIGINT to kivo-host while a session's first part goes
        # out over a slow link. The plug-in runs in the host's process, so the
        # host asks it to cancel: the session is aborted within about two
        # seconds, nothing is stored, no second run starts, and kivo-host
        # exits with 3, the cancel's message on standard error. Under the
        # progress window, without it (front panel) and with the runs on a
        # thread of their own.
        big = self.session_file()
        cancelled = FAILED + e2e.CANCEL_REASON
        for what, sig, options in (("window, SIGTERM", signal.SIGTERM, []),
                                   ("front panel, SIGINT", signal.SIGINT, ["--front-panel"]),
                                   ("from a thread, SIGTERM", signal.SIGTERM, ["--from-thread"])):
            with e2e.Standin(self.build, "box-standin",
                             ["--auto-approve", "--body-rate", "5000000"]) as standin:
                host = self.host(standin, [big], ["--runs", "2", *options])
                sent = aborted = None
                end = time.monotonic() + 60
                while host.proc.poll() is None and time.monotonic() < end:
                    if sent is None and e2e.count(standin, "POST /api/2.0/files/upload_sessions 201"):
                        time.sleep(0.5)  # into the first part
                        host.proc.send_signal(sig)
                        sent = time.monotonic()
                    if aborted is None and e2e.count(standin, "DELETE /api/2.0/files/upload_sessions/"):
                        aborted = time.monotonic()
                    time.sleep(0.02)
                code, _, err = host.watch(lambda *_: None, timeout=10)
                if aborted is None and e2e.count(standin, "DELETE /api/2.0/files/upload_sessions/"):
                    aborted = time.monotonic()
                took = (aborted or 1e9) - (sent or 0)
                print("%s: the session was aborted %.2f s after the signal" % (what, took), flush=True)
                self.check(what + ": signal sent during the session", sent is not None, True)
                self.check(what + ": aborted within about 2 s (%.2f s)" % took, took < 2.5, True)
                self.check(what + ": exit status", code, e2e.CANCELLED)
                self.check(what + ": sessions", e2e.count(standin, "POST /api/2.0/files/upload_sessions 201"), 1)
                self.check(what + ": nothing stored", stored_names(standin), [])
                self.check(what + ": the message on standard error", ("\n" + cancelled + "\n") in err, True)
                self.check(what + ": said", "kivo-host: SIG%s: the run under way is cancelled" % sig.name[3:] in err,
                           True)

    def signal_during_the_sign_in(self):
        # SIGTERM while the sign-in page waits for the user: nothing is under
        # way on the service to cancel, so kivo-host exits at once with 3.
        with e2e.Standin(self.build, "box-standin") as standin:
            host = self.host(standin, [self.a])
            end = time.monotonic() + 30
            while not e2e.count(standin, "GET /api/oauth2/authorize 200") and time.monotonic() < end:
                time.sleep(0.05)
            time.sleep(0.5)
            host.proc.send_signal(signal.SIGTERM)
            code, _, err = host.watch(lambda *_: None, timeout=10)
            self.check("sign-in: exit status", code, e2e.CANCELLED)
            self.check("sign-in: said", "kivo-host: SIGTERM, no upload under way: exiting" in err, True)
            self.check("sign-in: no token asked for", e2e.count(standin, "/oauth2/token"), 0)

    def cancel_during_the_last_file_s_second_try(self):
        # The last file's first try went whole and met a server fault, or
        # its link was cut: it goes again (once a preflight says Box does not
        # hold it), so Cancel stays enabled, the bar short of 100, and a
        # press during the second try stops it with nothing of it stored.
        # Larger than the link's buffers, so that its bytes still go then.
        last = e2e.big_file(self.scans / "second try.pdf", 12, 41)
        for what, fault in (("server fault", ["--fail-upload", "2:500"]),
                            ("cut link", ["--drop-upload", "2"])):
            state = {}

            def cancel(host, window):
                # Once the second try is under way: after the preflight that
                # looks for the file, or (without one) the back-off after the
                # first try's last byte.
                value = e2e.progress_value(window)
                if value is not None and value >= 99 and "whole" not in state:
                    state["whole"] = time.monotonic()
                under_way = e2e.count(state["standin"], "OPTIONS /2.0/files/content 200") or (
                    "whole" in state and time.monotonic() - state["whole"] > 1.5)
                if value is not None and under_way and "pressed" not in state:
                    if e2e.press(window, "Cancel"):
                        state["pressed"] = time.monotonic()
                        state["bar"] = value
                before = len(host.messages)
                e2e.dismiss_messages(host, window)
                if len(host.messages) > before and "ended" not in state:
                    state["ended"] = time.monotonic()
            with e2e.Standin(self.build, "box-standin",
                             ["--auto-approve", "--body-rate", "2000000", *fault]) as standin:
                state["standin"] = standin
                host = self.run_catching(what, standin, [self.b, last], on_window=cancel, timeout=60)
                self.check(what + ": pressed during the second try", "pressed" in state, True)
                self.check(what + ": the bar short of 100 (%s)" % state.get("bar"),
                           state.get("bar", 100) < 100, True)
                self.check(what + ": messages", host.messages,
                           [(FAILED + e2e.CANCEL_REASON, "red")])
                took = state.get("ended", 1e9) - state.get("pressed", 0)
                print("%s: the run ended %.2f s after the press" % (what, took), flush=True)
                self.check(what + ": over within two seconds (%.2f s)" % took, took < 2, True)
                self.check(what + ": only the first file stored", stored_names(standin), [self.b.name])

    def cancel_while_the_reply_trickles(self):
        # Cancel once the only file's last byte has gone, its reply coming one
        # byte a second: the run waits for it a moment only, says it was
        # cancelled, and the record says whether the file was stored is not
        # known (it was: Box answers after storing).
        state = {}

        def cancel(host, window):
            value = e2e.progress_value(window)
            if value is not None and value >= 99 and "pressed" not in state:
                if e2e.press(window, "Cancel"):
                    state["pressed"] = time.monotonic()
            before = len(host.messages)
            e2e.dismiss_messages(host, window)
            if len(host.messages) > before and "ended" not in state:
                state["ended"] = time.monotonic()
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--trickle-upload-reply", "1"]) as standin:
            host = self.run_catching("trickle cancel", standin, [self.a], on_window=cancel, timeout=60)
            self.check("trickle cancel: messages", host.messages, [(FAILED + e2e.CANCEL_REASON, "red")])
            took = state.get("ended", 1e9) - state.get("pressed", 0)
            print("trickle cancel: the run ended %.2f s after the press" % took, flush=True)
            self.check("trickle cancel: over within two seconds (%.2f s)" % took, took < 2, True)
            unknown = 'whether "%s" was stored is not known' % self.a.name
            self.check("trickle cancel: the record says the outcome is unknown",
                       [r for r in e2e.failure_records(host) if unknown in r] != [], True)
            self.check("trickle cancel: stored by Box", stored_names(standin), [self.a.name])

    def fifo_put_in_the_file_s_place_while_it_is_sent(self):
        # While Box asks to wait, a FIFO takes the file's name: the upload
        # goes on with the file it opened, and nothing waits for a writer.
        path = self.scans / "swapped.pdf"
        original = b"%PDF-1.4 the file as it was opened"
        path.write_bytes(original)
        state = {}

        def swap(host, window):
            # Once Box has asked to wait: the run has opened the file by then.
            if "swapped" not in state and e2e.count(state["standin"], "/files/content 429"):
                path.unlink()
                os.mkfifo(path)
                state["swapped"] = True
            e2e.dismiss_messages(host, window)
        with e2e.Standin(self.build, "box-standin",
                         ["--auto-approve", "--fail-upload", "1:429", "--retry-after", "2"]) as standin:
            state["standin"] = standin
            host = self.run_catching("fifo", standin, [path], on_window=swap, timeout=40)
            self.check("fifo: swapped during the upload", state.get("swapped"), True)
            self.check("fifo: messages", host.messages, [(SUCCESS, "blue")])
            self.check("fifo: the file as opened", stored(standin, "swapped.pdf"), original)

    # The sign-in's own pages.

    def redirect_that_redirects_or_hangs(self):
        # The sign-in is over when Box sends the browser to the redirect
        # address, which is never loaded: what it would answer cannot hold it up.
        for option in ("--redirect-redirects", "--redirect-hangs"):
            with e2e.Standin(self.build, "box-standin", ["--auto-approve", option]) as standin:
                host = self.run_catching(option, standin, [self.a], timeout=40)
                self.check(option + ": messages", host.messages, [(SUCCESS, "blue")])
                self.check(option + ": stored", stored(standin, self.a.name), self.a.read_bytes())
                self.check(option + ": redirect page asked for", e2e.count(standin, "GET /oauth2/ "), 0)

    def sign_in_page_that_cannot_load(self):
        # Said as a failed connectivity check says it, and the files wait for
        # the next run, as they do when the user gives the sign-in up.
        with socket.socket() as closed:
            closed.bind(("127.0.0.1", 0))
            closed_port = closed.getsockname()[1]
        for what, options, account_host, runs, crash, messages, uploads in [
            ("connection refused", ["--auto-approve"], "127.0.0.1:%d" % closed_port, 1, False,
             [(NETWORK_FAILED, "red")], []),
            # Refused by the browser itself, which reports no failure and
            # shows a blank page instead.
            ("port browsers refuse", ["--auto-approve"], "127.0.0.1:9", 1, False,
             [(NETWORK_FAILED, "red")], []),
            # Slow enough uploads that each progress text is on screen a while.
            ("connection dropped", ["--auto-approve", "--drop-sign-in-page", "1", "--slow-uploads", "400"],
             None, 2, False,
             [(NETWORK_FAILED, "red"), (SUCCESS, "blue")], ["Uploading 1 / 2", "Uploading 2 / 2"]),
            ("web process crash", [], None, 1, True, [(NETWORK_FAILED, "red")], []),
        ]:
            with e2e.Standin(self.build, "box-standin", options) as standin:
                env = e2e.settings(self.build, box=standin)
                if account_host:
                    env["KIVO_BOX_ACCOUNT_HOST"] = account_host

                def act(host, window):
                    # Once the sign-in page has been sent, until the window is gone.
                    if crash and not host.messages and e2e.count(standin, "GET /api/oauth2/authorize 200"):
                        e2e.kill_web_processes(host)
                    e2e.dismiss_messages(host, window)
                host = self.run_catching(what, standin, [self.a], ["--runs", str(runs)], act, env=env)
                self.check(what + ": messages", host.messages, messages)
                self.check(what + ": uploads", [t for t in host.seen_texts if t.startswith("Uploading")],
                           uploads)
                self.check(what + ": files stored", len(list(pathlib.Path(standin.storage, "0").glob("*"))),
                           len(uploads))

    def sign_in_pages_that_would_download(self):
        # A reply the browser would save is refused, kept sign-in data or
        # not: nothing of the user's is written or removed. A sign-in page
        # that is such a reply fails (its file kept for the next run); one
        # that sends the browser to such a reply goes on.
        cases = [
            ("sign-in page to save", ["--attachment-sign-in-page", "1", "--slow-uploads", "400"],
             2, [(NETWORK_FAILED, "red"), (SUCCESS, "blue")],
             ["Uploading 1 / 2", "Uploading 2 / 2"], "GET /api/oauth2/authorize 200"),
            ("sign-in page sending the browser to a file to save", ["--download-from-sign-in-page"],
             1, [(SUCCESS, "blue")], None, "GET /download 200"),
        ]
        for private in (False, True):
            for what, options, runs, messages, uploads, answered in cases:
                what += ", private" if private else ", kept"
                with e2e.Standin(self.build, "box-standin", ["--auto-approve", *options]) as standin:
                    env = e2e.settings(self.build, box=standin)
                    if private:
                        env["KIVO_PRIVATE_SIGN_IN"] = "1"
                    home = e2e.private_home(env)
                    before = e2e.folder_tree(home)
                    host = self.run_catching(what, standin, [self.a], ["--runs", str(runs)],
                                             env=env)
                    self.check(what + ": messages", host.messages, messages)
                    if uploads is not None:
                        self.check(what + ": uploads",
                                   [t for t in host.seen_texts if t.startswith("Uploading")], uploads)
                    self.check(what + ": stored", stored(standin, self.a.name), self.a.read_bytes())
                    self.check(what + ": file to save answered", e2e.count(standin, answered), 1)
                    self.check(what + ": home folder", e2e.folder_tree(home), before)

    def frame_on_the_refusal_redirect(self):
        # The authorization page frames the redirect address as a refusal
        # sends it there: a frame cannot end the sign-in, which goes on.
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--redirect-in-frame"]) as standin:
            what = "refusal's redirect in a frame"
            host = self.run_catching(what, standin, [self.a])
            self.check(what + ": messages", host.messages, [(SUCCESS, "blue")])
            self.check(what + ": stored", stored(standin, self.a.name), self.a.read_bytes())
            self.check(what + ": asked for by the frame", e2e.count(standin, "GET /oauth2/ "), 1)

    def sign_in_without_network_after_an_earlier_one(self):
        # The third run's token stops working and its refresh is refused, so
        # the fourth signs in again, with the connection gone: the
        # connectivity message alone, and its file kept for the fifth run.
        with e2e.NetworkNamespace() as netns:
            if not netns.name:
                raise e2e.Skip("network namespaces cannot be created here")

            def act(host, window):
                text = e2e.message_of(window) or ""
                if text.startswith(FAILED):
                    netns.connected(False)
                elif text == NETWORK_FAILED:
                    netns.connected(True)
                e2e.dismiss_messages(host, window)
            options = ["--auto-approve", "--expire-tokens-after", "2", "--refuse-refresh",
                       "--slow-uploads", "400"]
            with e2e.Standin(self.build, "box-standin", options, netns=netns.name) as standin:
                what = "sign-in without network"
                host = self.run_catching(what, standin, [self.a], ["--runs", "5"], act,
                                         netns=netns.name, timeout=120)
                self.check(what + ": messages", host.messages,
                           [(SUCCESS, "blue"), (SUCCESS, "blue"),
                            (FAILED + "Authorization session expired.", "red"), (NETWORK_FAILED, "red"),
                            (SUCCESS, "blue")])
                self.check(what + ": last run", [t for t in host.seen_texts if t.startswith("Uploading")][-1:],
                           ["Uploading 2 / 2"])
                self.check(what + ": sign-ins", e2e.count(standin, "GET /api/oauth2/authorize"), 2)

    def refusals_quoting_the_request_back(self):
        # Box quotes each refused request back (--echo-requests): an upload's
        # Authorization field with the live access token, the code exchange's
        # form with the code and the client secret, a refresh's form with the
        # refresh token. The record says what Box said, those hidden; the
        # search after the case finds none of them in anything the host wrote.
        cases = [
            ("upload refused", ["--fail-upload", "1:403"], [self.a], [(FAILED_ALONE, "red")],
             "post_files_content"),
            # The stand-in's client has another secret: the exchange is refused.
            ("code exchange refused", ["--client", "t3hd9kxb2rjq7nmv4cyw8pfa6ueg0sz1:another-secret"],
             [self.a], [(NO_TOKEN, "red"), (FAILED + NETWORK, "red")], "post_oauth2_token"),
            ("refresh refused", ["--expire-tokens-after", "1", "--refuse-refresh"], [self.a, self.b],
             [(FAILED + "Authorization session expired.", "red")], "post_oauth2_token"),
        ]
        for what, options, files, messages, call in cases:
            with e2e.Standin(self.build, "box-standin",
                             ["--auto-approve", "--echo-requests", *options]) as standin:
                host = self.run_catching(what, standin, files)
                self.check(what + ": messages", host.messages, messages)
                records = [r for r in e2e.failure_records(host) if "Box: %s failed" % call in r]
                self.check(what + ": the record quotes the request, hidden: %r" % records,
                           any("(as sent: POST " in r and "[hidden]" in r for r in records), True)

    def a_taken_name_is_found_before_the_bytes_go(self):
        # Two runs of one 10 MB scan: each sends its bytes once (the stand-in
        # counts the body bytes it read), the second under the next number,
        # found by the run's check of its names before anything of it went.
        scan = self.scans / "scan10.pdf"
        scan.write_bytes(b"%PDF-1.4\n" + random.Random(10).randbytes(10 * 1000 * 1000))
        size = scan.stat().st_size
        with e2e.Standin(self.build, "box-standin", ["--auto-approve", "--log-body-bytes"]) as standin:
            host = self.run(standin, [scan], options=["--runs", "2"])
            self.check("messages", host.messages, [(SUCCESS, "blue"), (SUCCESS, "blue")])
            self.check("stored", [stored(standin, n) == scan.read_bytes()
                                  for n in ("scan10.pdf", "scan10 (1).pdf")], [True, True])
            read = [int(line.split(" body=")[1].split()[0]) for line in standin.requests
                    if " body=" in line]
            uploads = [n for n in read if n >= size]
            self.check("the file's bytes went once a run", len(uploads), 2)
            self.check("an upload is the file and its form", all(n < size + 4096 for n in uploads), True)
            self.check("nothing else of size", sum(read) - sum(uploads) < 64 * 1024, True)
            # The first run's upload went over a connection opened ahead of
            # it, while the sign-in's code was exchanged.
            first = e2e.connections(standin, "POST /api/2.0/files/content")[0]
            on_it = [line for line in standin.requests if line.endswith(" conn=" + first)]
            self.check("opened ahead: %r" % on_it[:1],
                       on_it[0].startswith("OPTIONS ") and " body=0 " in on_it[0], True)


# Run on its own (a test of its own in CTest), so that a machine without
# network namespaces reports it skipped rather than passed.
ON_ITS_OWN = ["sign_in_without_network_after_an_earlier_one"]


def main():
    return e2e.run_cases(Suite, ["two_files_then_numbered_names", "latin1_file_name",
                           "first_upload_refused", "unsendable_file_is_named_before_the_sign_in", "no_window_no_run",
                           "windows_say_whose_they_are", "signed_in_once_per_session",
                           "token_expires_and_is_refreshed", "refused_refresh_signs_in_again",
                           "refused_access", "refused_sign_in_keeps_the_files",
                           "large_file_in_a_session", "retry_after_overflow", "deep_part_reply",
                           "endless_replies", "trickling_reply", "absurd_part_sizes", "path_like_ids",
                           "session_endpoints_on_another_path", "session_endpoints_off_the_upload_origin",
                           "conflict_that_is_not_a_name_clash", "name_taken_while_the_session_ran",
                           "session_that_expires_keeps_the_sign_in",
                           "bad_digest_or_name_is_not_an_expired_token",
                           "redirect_that_redirects_or_hangs", "sign_in_page_that_cannot_load",
                           "progress_follows_the_bytes", "cancel_during_the_only_file",
                           "file_that_grows_while_it_is_sent", "dropped_links_are_tried_again",
                           "fifo_put_in_the_file_s_place_while_it_is_sent",
                           "every_request_recorded_when_asked",
                           "sign_in_pages_that_would_download", "frame_on_the_refusal_redirect",
                           "returning_user_is_remembered_unless_private",
                           "cookie_folder_below_a_folder_others_may_write",
                           "sign_in_answered_with_box_s_error",
                           "refusals_quoting_the_request_back",
                           "ca_file_others_may_write_is_refused",
                           "signal_during_an_upload_session",
                           "signal_during_the_sign_in",
                           "cancel_during_the_last_file_s_second_try",
                           "cancel_while_the_reply_trickles",
                           "a_taken_name_is_found_before_the_bytes_go"])


if __name__ == "__main__":
    sys.exit(main())
