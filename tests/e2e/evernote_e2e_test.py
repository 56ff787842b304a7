#!/usr/bin/python3
"""The Evernote destination end to end: kivo-host runs KivoEvernotePlugin.dpo
against evernote-standin over TLS; the windows are read and used through
AT-SPI, and the stand-in's storage and request log tell what arrived."""

import json
import os
import pathlib
import subprocess
import sys
import time

import kivo_e2e as e2e

SUCCESS = "Evernote : All the files uploaded successfully."
FAILED = "Evernote : Upload failed.\n"
NETWORK = "Network failed to communicate with server."
NETWORK_FAILED = "Evernote : " + NETWORK
# The note store the stand-in names, with the token and through getUserUrls.
NOTE_STORE = "/shard/s1/notestore"


def notes(standin):
    found = {}
    for meta in pathlib.Path(standin.storage).glob("*/note.json"):
        data = json.loads(meta.read_text())
        found[data.get("title")] = data
    return found


class Suite(e2e.Suite):
    PLUGIN = "KivoEvernotePlugin.dpo"
    SERVICE = "evernote"
    STANDIN = "evernote-standin"
    SLOW_OPTION = "--slow-notes"
    SIGN_IN_FORM = "/OAuth.action"
    SUCCESS = SUCCESS
    LARGE_FILE_OPTIONS = ["--premium"]

    def __init__(self, build):
        super().__init__(build)
        samples = e2e.ROOT / "samples"
        self.pdf = samples / "scan1.pdf"
        self.jpg = samples / "scan2.jpg"
        self.tiff = samples / "scan3.tiff"

    def measured_run(self, standin, files, options=(), timeout=60, status=None):
        """A run under /usr/bin/time: the host, its seconds and its peak memory in bytes."""
        report = self.scans / "time.txt"
        started = time.monotonic()
        host = self.run(standin, files, options, timeout=timeout, status=status,
                        wrapper=["/usr/bin/time", "-f", "%M", "-o", str(report)])
        elapsed = time.monotonic() - started
        return host, elapsed, int(report.read_text().split()[-1]) * 1024

    def friendly_baseline(self):
        """Seconds and peak memory of two runs with a small file against a
        well-behaved service, measured once."""
        if not hasattr(self, "_baseline"):
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
                host, elapsed, peak = self.measured_run(standin, [self.pdf], ["--runs", "2"])
                self.check("baseline messages", [m[0] for m in host.messages], [SUCCESS, SUCCESS])
            self._baseline = (elapsed, peak)
        return self._baseline

    def hostile_cases(self, cases):
        """Each fault hits only the first reply of its kind: the first run
        ends within its bound (seconds beyond the friendly runs), with the
        host's memory no more than 64 MB above them, and the second run
        uploads the file."""
        base_elapsed, base_peak = self.friendly_baseline()
        for options, messages, bound, *status in cases:
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", *options]) as standin:
                host, elapsed, peak = self.measured_run(standin, [self.pdf], ["--runs", "2"],
                                                        timeout=bound + 60,
                                                        status=(status or [None])[0])
                print("%s: %.1f s, peak %.1f MB (friendly: %.1f s, %.1f MB)"
                      % (options[0], elapsed, peak / 1e6, base_elapsed, base_peak / 1e6), flush=True)
                self.check(options[0] + " messages", host.messages, messages)
                self.check(options[0] + " ends within %d s more" % bound,
                           elapsed - base_elapsed < bound, True)
                if os.environ.get("KIVO_SANITIZED"):
                    # AddressSanitizer holds freed memory back for a while: peaks say nothing there.
                    print("skipped: %s memory check (sanitized build)" % options[0], flush=True)
                else:
                    self.check(options[0] + " memory (%d MB more)" % ((peak - base_peak) // 1000000),
                               peak < base_peak + 64 * 1000 * 1000, True)
                self.check(options[0] + " next run's note", sorted(notes(standin)), ["scan1.pdf"])

    def hostile_replies(self):
        self.hostile_cases([
            (["--huge-length-reply", "1"], [(FAILED + NETWORK, "red"), (SUCCESS, "blue")], 10),
            (["--endless-service-reply", "1"], [(FAILED + NETWORK, "red"), (SUCCESS, "blue")], 10),
        ])

    def endless_token_reply(self):
        # A temporary token reply that cannot be read ends the sign-in without
        # a message, and the run with it: a failure all the same.
        self.hostile_cases([(["--endless-token-reply", "1"], [(SUCCESS, "blue")], 10, e2e.RUN_FAILED)])

    def trickling_reply(self):
        # The stall bound (30 s below 256 bytes a second) is what ends it.
        self.hostile_cases([
            (["--trickle-service-reply", "1"], [(FAILED + NETWORK, "red"), (SUCCESS, "blue")], 45),
        ])

    def three_files(self):
        # Slow enough notes that every progress text is on screen a while.
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--slow-notes", "400"]) as standin:
            host = self.run(standin, [self.pdf, self.jpg, self.tiff])
            self.check("messages", host.messages, [(SUCCESS, "blue")])
            progress = [t for t in host.seen_texts if t.startswith("Uploading")]
            self.check("progress", progress, ["Uploading 1 / 3", "Uploading 2 / 3", "Uploading 3 / 3"])
            # The notes of a run go over one kept connection.
            calls = e2e.connections(standin, "/notestore")
            self.check("one connection for the notes", (len(calls), len(set(calls))), (3, 1))
            found = notes(standin)
            self.check("notes", sorted(found), ["scan1.pdf", "scan2.jpg", "scan3.tiff"])
            mimes = {title: json.dumps(data) for title, data in found.items()}
            for title, mime in (("scan1.pdf", "application/pdf"), ("scan2.jpg", "image/jpeg"),
                                ("scan3.tiff", "image/tiff")):
                self.check("mime of " + title, mime in mimes.get(title, ""), True)
            for path in (self.pdf, self.jpg, self.tiff):
                stored = list(pathlib.Path(standin.storage).glob("*/" + path.name))
                self.check("stored " + path.name, len(stored) == 1 and stored[0].read_bytes() == path.read_bytes(), True)

    def note_store_from_the_token_or_the_user_store(self):
        # Today's service has no getNoteStoreUrl: the note store comes with
        # the token (encoded or plain, its pairs in any order), or, when the
        # reply does not name it, once from getUserUrls for the token's life.
        for shape, user_store_calls in (("today", 0), ("plain", 0), ("no-note-store", 1)):
            with e2e.Standin(self.build, "evernote-standin",
                             ["--auto-approve", "--access-reply", shape]) as standin:
                host = self.run(standin, [self.pdf, self.jpg], options=["--runs", "2"])
                self.check(shape + ": messages", [m[0] for m in host.messages], [SUCCESS, SUCCESS])
                self.check(shape + ": user store asked", e2e.count(standin, "POST /edam/user"),
                           user_store_calls)
                self.check(shape + ": notes created", e2e.count(standin, "POST " + NOTE_STORE + " 200"), 4)
                for path in (self.pdf, self.jpg):
                    stored = [p for p in pathlib.Path(standin.storage).glob("*/" + path.name)
                              if p.read_bytes() == path.read_bytes()]
                    self.check(shape + ": stored byte for byte " + path.name, len(stored), 2)

    def names_the_service_refuses(self):
        # Control characters and spaces at the ends are not taken in a title:
        # the note is titled without them, its file keeps its bytes.
        odd = self.scans / " scan\t9\x01.pdf "
        odd.write_bytes(self.pdf.read_bytes())
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [odd])
            self.check("odd name: messages", host.messages, [(SUCCESS, "blue")])
            self.check("odd name: title", sorted(notes(standin)), ["scan 9 .pdf"])
            stored = [p for p in pathlib.Path(standin.storage).rglob("*")
                      if p.is_file() and p.read_bytes() == odd.read_bytes()]
            self.check("odd name: stored byte for byte", len(stored), 1)

    def odd_verifier_and_latin1_file_name(self):
        # A verifier holding '&', '=', '%' and '+' must be encoded like every
        # other parameter, or the service's signature check fails; and a file
        # whose name is not UTF-8 (Latin-1 e acute) must still arrive whole.
        latin1 = pathlib.Path(os.fsdecode(bytes(self.scans) + b"/caf\xe9.pdf"))
        latin1.write_bytes(b"%PDF-1.4 latin-1 name")
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--odd-verifiers"]) as standin:
            host = self.run(standin, [latin1])
            self.check("odd verifier: messages", host.messages, [(SUCCESS, "blue")])
            self.check("odd verifier: access token", e2e.count(standin, "GET /oauth 200"), 2)
            stored = [p for p in pathlib.Path(standin.storage).rglob("*")
                      if p.is_file() and p.read_bytes() == latin1.read_bytes()]
            self.check("latin-1 name: stored byte for byte", len(stored), 1)

    def second_run_reuses_the_sign_in(self):
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"]) as standin:
            host = self.run(standin, [self.pdf], options=["--runs", "2"])
            self.check("messages", [m[0] for m in host.messages], [SUCCESS, SUCCESS])
            self.check("sign-in pages", e2e.count(standin, "GET /OAuth.action"), 1)
            self.check("token requests", e2e.count(standin, "GET /oauth "), 2)
            self.check("notes", len(list(pathlib.Path(standin.storage).glob("*/note.json"))), 2)

    def service_refusals(self):
        cases = [
            (["--quota-after", "1"], "Operation denied due to user storage limit. User Monthly Storage limit Reached.",
             "QUOTA_REACHED: Accounting.uploadLimit"),
            (["--rate-limit-after", "1"], "Operation denied because the calling application has reached its hourly API call limit for this user.",
             "RATE_LIMIT_REACHED"),
            (["--expire-after", "1"], "Authentication token expired.", "AUTH_EXPIRED: authenticationToken"),
        ]
        for options, reason, recorded in cases:
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", *options]) as standin:
                host = self.run(standin, [self.pdf, self.jpg, self.tiff])
                self.check(options[0], host.messages, [(FAILED + reason, "red")])
                self.check(options[0] + " notes", sorted(notes(standin)), ["scan1.pdf"])
                self.check(options[0] + " third not tried", e2e.count(standin, "POST " + NOTE_STORE), 2)
                # One record for a support desk: the call, the service's code and parameter.
                records = e2e.failure_records(host)
                self.check(options[0] + ": one record", len(records), 1)
                record = records[0] if records else ""
                # The refusal came in a reply: its HTTP status, 200 as for every EDAM exception.
                for part in ("Evernote: NoteStore.createNote failed: HTTP status 200",
                             "code " + recorded):
                    self.check("%s: the record names %r: %r" % (options[0], part, record), part in record, True)


    def refused_or_closed_sign_in(self):
        shown = {}

        def close_sign_in(host, window):
            e2e.dismiss_messages(host, window)
            # Only once the page is there: closing an empty window proves little.
            if e2e.count(shown["standin"], "GET /OAuth.action") == 0:
                return
            if e2e.press(window, "Close") and not e2e.message_of(window):
                host.closed_sign_in = True
        for options, act in ((["--auto-approve", "--deny"], e2e.dismiss_messages), ([], close_sign_in)):
            with e2e.Standin(self.build, "evernote-standin", options) as standin:
                shown["standin"] = standin
                host = self.run(standin, [self.pdf, self.jpg], on_window=act)
                self.check("sign-in %r: messages" % options, host.messages, [])
                self.check("sign-in %r: notes" % options, notes(standin), {})
                # The sign-in page was really shown: requested once, and
                # refused (a redirect without a verifier) or closed by the user.
                self.check("sign-in %r: page requested" % options, e2e.count(standin, "GET /OAuth.action"), 1)
                if act is close_sign_in:
                    self.check("sign-in closed by the user", getattr(host, "closed_sign_in", False), True)
                else:
                    self.check("sign-in refused", e2e.count(standin, "GET /OAuth.action 302"), 1)
                self.check("sign-in %r: temporary token only" % options, e2e.count(standin, "GET /oauth "), 1)

    def refused_sign_in_empties_the_list(self):
        # The first consent is refused: that run drops its files, so the
        # second run uploads only its own hand-over.
        with e2e.Standin(self.build, "evernote-standin",
                         ["--auto-approve", "--deny-first", "1", "--slow-notes", "400"]) as standin:
            host = self.run(standin, [self.pdf], options=["--runs", "2"],
                            status=e2e.SIGN_IN_REFUSED)
            self.check("emptied: messages", host.messages, [(SUCCESS, "blue")])
            self.check("emptied: progress", [t for t in host.seen_texts if t.startswith("Uploading")],
                       ["Uploading 1 / 1"])
            self.check("emptied: one note", len(notes(standin)), 1)

    def cancel_during_the_second_file(self):
        def cancel(host, window):
            e2e.dismiss_messages(host, window)
            if "Uploading 2 / 3" in e2e.labels(window) and not getattr(host, "cancelled", False):
                host.cancelled = e2e.press(window, "Cancel")
        # The second note's body has all gone when Cancel comes, so its reply
        # is awaited, 1.25 s at most: the service answers within a second,
        # so the note is made and known, and the third is not tried.
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--slow-notes", "1000"]) as standin:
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
            raise e2e.Skip("network namespaces cannot be created here")
        try:
            subprocess.run(["ip", "netns", "exec", netns, "ip", "link", "set", "lo", "up"], check=True)
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve"], netns=netns) as standin:
                host = self.run(standin, [self.pdf], netns=netns)
                self.check("no network message", host.messages,
                           [("Evernote : Network failed to communicate with server.", "red")])
                self.check("no request", standin.requests, [])
        finally:
            subprocess.run(["ip", "netns", "delete", netns], capture_output=True)

    # The sign-in's own pages.

    def callback_that_redirects_or_hangs(self):
        # The sign-in is over when the browser is sent to the callback page,
        # which is never loaded: what it would answer cannot hold it up.
        for option in ("--callback-redirects", "--callback-hangs"):
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", option]) as standin:
                host = self.run_catching(option, standin, [self.pdf], timeout=40)
                self.check(option + ": messages", host.messages, [(SUCCESS, "blue")])
                self.check(option + ": notes", sorted(notes(standin)), ["scan1.pdf"])
                self.check(option + ": callback page asked for", e2e.count(standin, "GET /Home.action"), 0)

    def frame_on_the_callback_without_a_verifier(self):
        # The sign-in page frames the callback as a refusal sends it there:
        # a frame cannot end the sign-in (nor drop the files), which goes on.
        with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--callback-in-frame"]) as standin:
            what = "callback in a frame"
            host = self.run_catching(what, standin, [self.pdf])
            self.check(what + ": messages", host.messages, [(SUCCESS, "blue")])
            self.check(what + ": notes", sorted(notes(standin)), ["scan1.pdf"])
            self.check(what + ": asked for by the frame", e2e.count(standin, "GET /Home.action"), 1)

    def sign_in_page_that_cannot_load(self):
        # Said as a failed connectivity check says it, and the files wait for
        # the next run, unlike a sign-in the user gave up.
        for what, options, runs, crash, messages, uploads in [
            # Slow enough notes that each progress text is on screen a while.
            ("connection dropped", ["--auto-approve", "--drop-sign-in-page", "1", "--slow-notes", "400"], 2,
             False,
             [(NETWORK_FAILED, "red"), (SUCCESS, "blue")], ["Uploading 1 / 2", "Uploading 2 / 2"]),
            ("web process crash", [], 1, True, [(NETWORK_FAILED, "red")], []),
        ]:
            with e2e.Standin(self.build, "evernote-standin", options) as standin:
                def act(host, window):
                    # Once the sign-in page has been sent, until the window is gone.
                    if crash and not host.messages and e2e.count(standin, "GET /OAuth.action 200"):
                        e2e.kill_web_processes(host)
                    e2e.dismiss_messages(host, window)
                host = self.run_catching(what, standin, [self.pdf], ["--runs", str(runs)], act)
                self.check(what + ": messages", host.messages, messages)
                self.check(what + ": uploads", [t for t in host.seen_texts if t.startswith("Uploading")],
                           uploads)
                self.check(what + ": notes", len(list(pathlib.Path(standin.storage).glob("*/note.json"))),
                           len(uploads))

    def revoked_or_expired_token_signs_in_again(self):
        # The first run's token stops working after its note: the second run
        # fails with the service's reason, and the third signs in again.
        for option, reason in [("--expire-after", "Authentication token expired."),
                               ("--revoke-after", "Username or password incorrect.")]:
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", option, "1"]) as standin:
                host = self.run_catching(option, standin, [self.pdf], ["--runs", "3"])
                self.check(option + ": messages", host.messages,
                           [(SUCCESS, "blue"), (FAILED + reason, "red"), (SUCCESS, "blue")])
                self.check(option + ": sign-in pages", e2e.count(standin, "GET /OAuth.action"), 2)
                self.check(option + ": notes", len(list(pathlib.Path(standin.storage).glob("*/note.json"))), 2)

    def forgotten_token_then_no_network(self):
        # The run after a revoked token has to sign in, and the connection is
        # gone by then: the connectivity message alone, no failed upload too.
        with e2e.NetworkNamespace() as netns:
            if not netns.name:
                raise e2e.Skip("network namespaces cannot be created here")

            def act(host, window):
                if (e2e.message_of(window) or "").startswith(FAILED):
                    netns.connected(False)
                e2e.dismiss_messages(host, window)
            with e2e.Standin(self.build, "evernote-standin", ["--auto-approve", "--revoke-after", "1"],
                             netns=netns.name) as standin:
                host = self.run_catching("forgotten token, no network", standin, [self.pdf],
                                         ["--runs", "3"], act, netns=netns.name)
                self.check("forgotten token, no network: messages", host.messages,
                           [(SUCCESS, "blue"), (FAILED + "Username or password incorrect.", "red"),
                            (NETWORK_FAILED, "red")])
                self.check("forgotten token, no network: sign-in pages",
                           e2e.count(standin, "GET /OAuth.action"), 1)

    def refusals_quoting_the_request_back(self):
        # The service quotes each refused request back (--echo-requests): the
        # token requests' queries (signature, temporary token, verifier) in
        # oauth_problem_advice, createNote's token in the exception's
        # parameter. The record says what the service said, those hidden;
        # the search after the case finds none of them in anything the host wrote.
        cases = [
            ("temporary credentials refused", ["--consumer", "lumbardtoxenq:other"],
             [("Evernote : Failed to get the temporary token so couldn\u2019t show the sign-in page", "red")],
             "oauth temporary credentials"),
            ("access token refused", ["--refuse-access-token"],
             [("Failed to get the Access Token so couldn\u2019t handle Evernote storage.", "red")],
             "oauth access token"),
            ("note refused", ["--quota-after", "0"],
             [(FAILED + "Operation denied due to user storage limit. User Monthly Storage limit Reached.",
               "red")],
             "NoteStore.createNote"),
        ]
        for what, options, messages, call in cases:
            with e2e.Standin(self.build, "evernote-standin",
                             ["--auto-approve", "--echo-requests", *options]) as standin:
                host = self.run_catching(what, standin, [self.pdf])
                self.check(what + ": messages", host.messages, messages)
                records = [r for r in e2e.failure_records(host) if "Evernote: %s failed" % call in r]
                self.check(what + ": the record quotes the request, hidden: %r" % records,
                           any("as sent: " in r and "[hidden]" in r for r in records), True)


# Run on its own (a test of its own in CTest), so that a machine without
# network namespaces reports it skipped rather than passed.
ON_ITS_OWN = ["no_network", "forgotten_token_then_no_network"]


def main():
    return e2e.run_cases(Suite, ["three_files", "note_store_from_the_token_or_the_user_store",
                           "names_the_service_refuses", "odd_verifier_and_latin1_file_name",
                           "second_run_reuses_the_sign_in", "service_refusals",
                           "unsendable_file_is_named_before_the_sign_in", "no_window_no_run",
                           "windows_say_whose_they_are", "signed_in_once_per_session", "refused_or_closed_sign_in",
                           "refused_sign_in_empties_the_list",
                           "cancel_during_the_second_file", "front_panel", "wrong_consumer_secret",
                           "hostile_replies", "endless_token_reply",
                           "trickling_reply", "callback_that_redirects_or_hangs",
                           "frame_on_the_callback_without_a_verifier",
                           "sign_in_page_that_cannot_load", "revoked_or_expired_token_signs_in_again",
                           "progress_follows_the_bytes", "cancel_during_the_only_file",
                           "file_that_grows_while_it_is_sent",
                           "returning_user_is_remembered_unless_private",
                           "cookie_folder_below_a_folder_others_may_write",
                           "refusals_quoting_the_request_back",
                           "ca_file_others_may_write_is_refused"])


if __name__ == "__main__":
    sys.exit(main())
