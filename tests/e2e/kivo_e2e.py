"""Drives kivo-host with a plug-in against a local stand-in, as a user would:
the windows are found through AT-SPI, their texts read and their buttons
pressed, and what the stand-in stored is looked at afterwards."""

import atexit
import hashlib
import os
import pathlib
import random
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import pyatspi

ROOT = pathlib.Path(__file__).resolve().parents[2]

# The user data folders the hosts get, one each unless a test shares one:
# the sign-in browser keeps its cookies there, never in the tester's own.
DATA_HOMES = tempfile.mkdtemp(prefix="kivo-e2e-data-")
atexit.register(shutil.rmtree, DATA_HOMES, True)


def new_data_home():
    return tempfile.mkdtemp(dir=DATA_HOMES)


# What the stand-ins ask a browser to save a file as.
SAVED_AS = "invoice.pdf"


def private_home(env):
    """Gives a host a home folder of its own, its Downloads named in the
    user-dirs of a configuration folder elsewhere, and a file of the name the
    stand-ins ask a browser to save in both: a browser that saved or removed
    anything there would show in folder_tree(home). Returns the home."""
    home = pathlib.Path(tempfile.mkdtemp(dir=DATA_HOMES))
    elsewhere = pathlib.Path(tempfile.mkdtemp(dir=DATA_HOMES))
    (home / "Downloads").mkdir()
    for folder in (home, home / "Downloads"):
        (folder / SAVED_AS).write_bytes(b"the user's own, in " + os.fsencode(folder))
    (elsewhere / "config").mkdir()
    (elsewhere / "config" / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
    env.update(HOME=str(home), XDG_CONFIG_HOME=str(elsewhere / "config"),
               XDG_CACHE_HOME=str(elsewhere / "cache"), XDG_STATE_HOME=str(elsewhere / "state"))
    return home


def folder_tree(folder):
    """Everything below `folder`, by path relative to it: each file's bytes
    (a digest of a long one), each link's target, and None for each folder."""
    tree = {}
    for path in pathlib.Path(folder).rglob("*"):
        key = str(path.relative_to(folder))
        if path.is_symlink():
            tree[key] = "-> " + os.readlink(path)
        elif path.is_dir():
            tree[key] = None
        else:
            data = path.read_bytes()
            tree[key] = data if len(data) <= 256 else "%d bytes, sha256 %s" % (
                len(data), hashlib.sha256(data).hexdigest())
    return tree


class Skip(Exception):
    """Raised by a case that cannot run here (say why)."""


def guarded(call, default=None):
    """An accessibility call on a window that may close while it is read:
    AT-SPI then raises (\"The application no longer exists\"), and an
    unguarded watcher would die and leave a later message unanswered."""
    try:
        return call()
    except Exception:
        return default


def children(acc):
    return guarded(lambda: [c for c in acc if c is not None], [])


def descendants(acc):
    for child in children(acc):
        yield child
        yield from descendants(child)


class Standin:
    """One stand-in program on a free port of 127.0.0.1."""

    def __init__(self, build, program, options=(), netns=None, storage=None):
        self.keep = storage is not None
        self.storage = storage or tempfile.mkdtemp(prefix="kivo-e2e-")
        certs = Certificates(build)
        # What it hands out, for the search of the hosts' output (next to the
        # storage, not in it, so as not to count as something stored).
        handle, self.secrets = tempfile.mkstemp(prefix="kivo-e2e-secrets-")
        os.close(handle)
        command = [str(pathlib.Path(build) / "bin" / program), "--port", "0",
                   "--storage", self.storage, "--cert", certs.cert, "--key", certs.key,
                   "--log-requests", "--issued-secrets", self.secrets, *options]
        if netns:
            command = ["ip", "netns", "exec", netns, *command]
        self.requests = []
        self.proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     text=True)
        line = self.proc.stdout.readline().strip()
        if not line.startswith("listening https://127.0.0.1:"):
            raise AssertionError("%s did not start: %r %r" % (program, line, self.proc.stderr.read()))
        self.port = int(line.rsplit(":", 1)[1])
        self.host = "127.0.0.1:%d" % self.port
        self._reader = threading.Thread(target=self._read_log, daemon=True)
        self._reader.start()

    def _read_log(self):
        for line in self.proc.stderr:
            self.requests.append(line.strip())

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
        try:
            ISSUED_SECRETS.update(s for s in pathlib.Path(self.secrets).read_text().split() if s)
            os.unlink(self.secrets)
        except OSError:
            pass
        if not self.keep:
            shutil.rmtree(self.storage, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def connections(standin, fragment):
    """The stand-in's connection numbers of the requests whose log line holds
    `fragment`, in order."""
    return [line.rsplit(" conn=", 1)[1] for line in standin.requests
            if fragment in line and " conn=" in line]


def unreadable_files(folder):
    """Files a run cannot read, each named for its case: one that is not
    there, a folder in its place (root reads even a file of mode 000), and a
    missing one whose name looks like a format, which must show as it is."""
    folder = pathlib.Path(folder)
    (folder / "folder.pdf").mkdir(exist_ok=True)
    cases = [("missing file", folder / "gone.pdf"),
             ("folder", folder / "folder.pdf"),
             ("format-like name", folder / "100%s %d %n.pdf")]
    if os.geteuid() != 0:
        locked = folder / "locked.pdf"
        locked.write_bytes(b"%PDF-1.4 nobody may read this")
        locked.chmod(0)
        cases.append(("no permission to read", locked))
    return cases


def unreadable_reason(path):
    """The message's reason for a file that could not be read."""
    return "The file \u201c" + pathlib.Path(path).name + "\u201d could not be read."


# kivo-host's exit statuses (kivo-host --help).
SUCCEEDED, RUN_FAILED, USAGE, CANCELLED, SIGN_IN_REFUSED, FILE_UNSENDABLE, NO_WINDOW = range(7)
CANCEL_REASON = "The operation was cancelled by the user."


def status_said(messages):
    """The exit status that the messages a host showed call for: the first
    that is not a success decides (a cancel 3, a file that could not be read
    5, any other failure 1); with no message at all, a sign-in the user
    refused or closed (4). A case where another status is due says so."""
    for text, _ in messages:
        if text.endswith(" : All the files uploaded successfully."):
            continue
        if text.endswith("\n" + CANCEL_REASON):
            return CANCELLED
        if " : Upload failed.\nThe file \u201c" in text and text.endswith("\u201d could not be read."):
            return FILE_UNSENDABLE
        return RUN_FAILED
    return SUCCEEDED if messages else SIGN_IN_REFUSED


def file_problems(host):
    """What the host's records say of files that cannot be sent, as
    (file name, what happened) in order."""
    found = []
    for line in failure_records(host):
        head, sep, problem = line.partition('" cannot be sent: ')
        if sep:
            found.append((head.rsplit('the file "', 1)[-1], problem))
    return found


class Certificates:
    def __init__(self, build):
        folder = pathlib.Path(build).resolve() / "e2e-certs"
        subprocess.run([str(ROOT / "tools" / "make-test-certs"), str(folder)], check=True)
        self.ca = str(folder / "ca.pem")
        self.cert = str(folder / "server.pem")
        self.key = str(folder / "server.key")


def settings(build, evernote=None, box=None, data_home=None):
    """The environment that points the plug-ins at the stand-ins, with a user
    data folder of its own (or `data_home`)."""
    env = dict(os.environ)
    env["KIVO_CA_FILE"] = Certificates(build).ca
    env["XDG_DATA_HOME"] = data_home or new_data_home()
    if evernote:
        env["KIVO_EVERNOTE_HOST"] = evernote.host
    if box:
        for role in ("ACCOUNT", "API", "UPLOAD", "APP"):
            env["KIVO_BOX_%s_HOST" % role] = box.host
    env.setdefault("LC_ALL", "C.UTF-8")
    env.pop("LANGUAGE", None)
    # Every send in a process of its own, as the cases expect; those of the
    # resident host ask for it.
    env["KIVO_SIGNED_IN_MINUTES"] = "0"
    return env


def resident_pids(standin):
    """The resident hosts that serve `standin`: kivo-host --resident processes
    whose settings name it."""
    found = set()
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            command = (entry / "cmdline").read_bytes().split(b"\0")
            if b"--resident" not in command:
                continue
            if ("=" + standin.host).encode() in (entry / "environ").read_bytes():
                found.add(int(entry.name))
        except OSError:
            pass
    return found


class Host:
    """kivo-host running a plug-in; its windows are watched from a thread."""

    def __init__(self, build, plugin, files, env, options=(), netns=None, wrapper=(),
                 program=None, plugin_dir=None, by_name=False, also=None):
        """The build's kivo-host and plug-in folder unless `program` and
        `plugin_dir` name others (those of an installed tree); `by_name`
        gives the program the plug-in's name alone, as a desktop entry does."""
        plugin_path = plugin if by_name else str(
            pathlib.Path(plugin_dir or pathlib.Path(build) / "plugins") / plugin)
        command = [*wrapper, str(program or pathlib.Path(build) / "bin" / "kivo-host"), *options,
                   plugin_path, *[str(f) for f in files]]
        if netns:
            command = ["ip", "netns", "exec", netns, *command]
        self.proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.also = also          # more processes whose windows are the host's
        self.seen_texts = []      # every label text seen, in order, without repeats
        self.seen_windows = set()  # names of roles of windows seen
        self.messages = []        # final messages: (text, icon colour)

    def pids(self):
        """The host's process and its descendants (ip netns exec and
        /usr/bin/time run it as a child)."""
        found, todo = set(), [self.proc.pid, *(self.also() if self.also else ())]
        while todo:
            pid = todo.pop()
            found.add(pid)
            # A process may end while it is read: its entries are then gone.
            try:
                tasks = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for task in tasks:
                try:
                    with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                        todo.extend(int(c) for c in f.read().split())
                except OSError:
                    pass
        return found

    def windows(self):
        pids = self.pids()
        found = []
        for app in guarded(lambda: list(pyatspi.Registry.getDesktop(0)), []):
            if app is not None and guarded(app.get_process_id) in pids:
                found.extend(children(app))
        return found

    def _note_texts(self, window):
        for acc in descendants(window):
            text = name(acc) if role(acc) == pyatspi.ROLE_LABEL else ""
            if text:
                if not self.seen_texts or self.seen_texts[-1] != text:
                    if text not in self.seen_texts[-3:]:
                        self.seen_texts.append(text)

    def watch(self, on_window, timeout=60):
        """Polls the host's windows until it exits; on_window(host, window)
        is called for each window each round and may act on it."""
        end = time.monotonic() + timeout
        while self.proc.poll() is None:
            if time.monotonic() > end:
                self.proc.kill()
                raise AssertionError("kivo-host did not finish: %r" % self.seen_texts)
            for window in self.windows():
                try:
                    self._note_texts(window)
                    on_window(self, window)
                except Exception:
                    pass  # a window that went away meanwhile
            time.sleep(0.05)
        out, err = self.proc.communicate()
        self.stderr = err
        LOG_PROBLEMS.extend(toolkit_complaints(err))
        HOST_OUTPUTS.append((out or "") + (err or ""))
        return self.proc.returncode, out, err


# What GTK and GDK say when a program uses them wrongly: a run of kivo-host
# must log none of it. Collected by every Host and reported per case.
TOOLKIT_COMPLAINTS = ("Gdk-CRITICAL", "Gtk-CRITICAL", "Gtk-WARNING")
LOG_PROBLEMS = []

# Everything the hosts of a case wrote, and every secret the stand-ins handed
# out or hold (the registered client's and consumer's): none may show in the
# other. Searched after each case.
HOST_OUTPUTS = []
ISSUED_SECRETS = {"Qm7RzT2wKp9XcV4bNh6JdL8fGs3YtA5e", "0a8e6b3c52d4f790"}


def secrets_shown():
    """The secrets found in the hosts' output since the last look."""
    return sorted({s for s in ISSUED_SECRETS for output in HOST_OUTPUTS if s in output})


def failure_records(host):
    """The records of failures the host wrote (to standard error, without a journal)."""
    return [line for line in (getattr(host, "stderr", "") or "").splitlines()
            if "kivo-WARNING" in line]


def toolkit_complaints(log):
    return [line.strip() for line in (log or "").splitlines()
            if any(mark in line for mark in TOOLKIT_COMPLAINTS)]


def role(acc):
    return guarded(acc.getRole)


def name(acc):
    return guarded(lambda: acc.name, "")


def kill_web_processes(host):
    """Kills the host's web engine processes, as a crash would; how many."""
    killed = 0
    for pid in host.pids():
        try:
            if pathlib.Path("/proc/%d/comm" % pid).read_text().startswith("WebKitWebProces"):
                os.kill(pid, signal.SIGKILL)
                killed += 1
        except OSError:
            pass
    return killed


class NetworkNamespace:
    """A network namespace whose programs see a connection (a default route
    over a link that leads nowhere: both ends of a veth pair are inside)
    that the test takes away and gives back; 127.0.0.1 always works in it.
    .name is None where namespaces cannot be made."""

    def __init__(self):
        self.name = "kivo-e2e-%d" % time.monotonic_ns()
        if subprocess.run(["ip", "netns", "add", self.name], capture_output=True).returncode != 0:
            self.name = None
            return
        try:
            self._ip("link", "set", "lo", "up")
            self._ip("link", "add", "kivo0", "type", "veth", "peer", "name", "kivo1")
            self._ip("link", "set", "kivo1", "up")
            self._ip("address", "add", "10.255.0.1/24", "dev", "kivo0")
            self.connected(True)
        except subprocess.CalledProcessError:
            self.close()
            self.name = None

    def _ip(self, *args):
        subprocess.run(["ip", "-n", self.name, *args], check=True, capture_output=True)

    def connected(self, up):
        self._ip("link", "set", "kivo0", "up" if up else "down")
        if up:  # the route went with the link
            self._ip("route", "replace", "default", "via", "10.255.0.254")

    def close(self):
        if self.name:
            subprocess.run(["ip", "netns", "delete", self.name], capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def labels(window):
    return [name(a) for a in descendants(window) if role(a) == pyatspi.ROLE_LABEL]


def buttons(window):
    return [a for a in descendants(window) if role(a) == pyatspi.ROLE_PUSH_BUTTON]


def press(window, button_name):
    def click(button):
        action = button.queryAction()
        for i in range(action.nActions):
            if action.getName(i) == "click":
                action.doAction(i)
                return True
        return False
    for button in buttons(window):
        if name(button) == button_name:
            return guarded(lambda: click(button), False)
    return False


def message_of(window):
    """The text of a message dialog (its second label, after "Orvo Scan")."""
    texts = [t for t in labels(window) if t != "Orvo Scan"]
    names = [name(b) for b in buttons(window)]
    if "OK" in names and texts:
        return texts[-1]
    return None


def progress_value(window):
    """The position of the progress window's bar in percent of its range, or
    None where there is none."""
    def percent(bar):
        value = bar.queryValue()
        span = value.maximumValue - value.minimumValue
        return round(100 * (value.currentValue - value.minimumValue) / span) if span > 0 else None
    for acc in descendants(window):
        if role(acc) == pyatspi.ROLE_PROGRESS_BAR:
            return guarded(lambda: percent(acc))
    return None


def big_file(path, megabytes, seed):
    """A file of random bytes (one million bytes a megabyte)."""
    rng = random.Random(seed)
    with open(path, "wb") as out:
        for _ in range(megabytes):
            out.write(rng.randbytes(1000 * 1000))
    return pathlib.Path(path)


def on_wayland():
    return bool(os.environ.get("WAYLAND_DISPLAY")) and not os.environ.get("DISPLAY")


class UnreadColour(str):
    """An icon colour that could not be read: Wayland has no root window to
    take pixels from, nor tells where a window is. It equals any colour, so
    that a case still checks every message's text."""

    def __eq__(self, other):
        return isinstance(other, str)

    def __ne__(self, other):
        return not self.__eq__(other)

    __hash__ = str.__hash__


UNREAD_SAID = []  # the case has said that it reads no icon colours


def icon_colour(window):
    """The colour at the middle of the message dialog's icon, from the screen."""
    if on_wayland():
        if not UNREAD_SAID:
            UNREAD_SAID.append(True)
            print("skipped: the icon colours of the messages (no screen pixels to read on Wayland)",
                  flush=True)
        return UnreadColour("not read on Wayland")
    from PIL import Image
    ext = window.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    # The window is in the accessibility tree before its first paint reaches
    # the screen, where it is black until then: read once it has been drawn.
    end = time.monotonic() + 5
    while True:
        with tempfile.NamedTemporaryFile(suffix=".png") as shot:
            subprocess.run(["import", "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (ext.width, ext.height, ext.x, ext.y), shot.name],
                           check=True, capture_output=True)
            image = Image.open(shot.name).convert("RGB")
            # Inside the disc, clear of the glyph.
            r, g, b = image.getpixel((18 + 8, 72 + 19))
        if (r, g, b) != (0, 0, 0) or time.monotonic() > end:
            break
        time.sleep(0.05)
    if b > 150 and r < 80:
        return "blue"
    if r > 150 and b < 100:
        return "red"
    return "(%d,%d,%d)" % (r, g, b)


def dismiss_messages(host, window):
    """Reads, records and closes a final message, then waits until it is gone."""
    text = message_of(window)
    if text is None:
        return
    host.messages.append((text, icon_colour(window)))
    press(window, "OK")
    end = time.monotonic() + 5
    while time.monotonic() < end and host.proc.poll() is None:
        if not any(message_of(w) == text for w in host.windows()):
            return
        time.sleep(0.05)


def count(standin, fragment):
    """How many of the stand-in's logged requests contain `fragment`."""
    return sum(1 for line in standin.requests if fragment in line)


class Suite:
    """What the end-to-end suites share: the failures noted, a folder for
    scans of their own, and kivo-host runs of one plug-in against its
    stand-in. A suite names its PLUGIN and the SERVICE its stand-in serves."""
    PLUGIN = None
    SERVICE = None
    RUN_TIMEOUT = 60

    def __init__(self, build):
        self.build = build
        # The host program and plug-ins under test (run_cases' --host,
        # --plugins, --by-name); the build's by default.
        self.program = None
        self.plugin_dir = None
        self.by_name = False
        self.failures = []
        self.scans = pathlib.Path(tempfile.mkdtemp(prefix="kivo-scans-"))
        self.sample = ROOT / "samples" / "scan1.pdf"

    def check(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))

    def host(self, standin, files, options=(), env=None, netns=None, wrapper=(), plugin=None,
             service=None):
        """kivo-host on `files`, started, with the settings that point at `standin`."""
        service = service or self.SERVICE
        return Host(self.build, plugin or self.PLUGIN, files,
                    env or settings(self.build, **{service: standin}), options, netns=netns,
                    wrapper=wrapper, program=self.program, plugin_dir=self.plugin_dir,
                    by_name=self.by_name)

    # For returning_user_is_remembered_unless_private: the suite's stand-in
    # program, its sign-in form's path and its success message.
    STANDIN = None
    SIGN_IN_FORM = None
    SUCCESS = None

    def returning_user_is_remembered_unless_private(self):
        # Two host processes sign in one after the other. The sign-in page
        # skips its form for a user whose cookie comes back, which the first
        # process's cookie does unless KIVO_PRIVATE_SIGN_IN keeps it off disk.
        for what, setting, forms in [("kept", {}, 1), ("private", {"KIVO_PRIVATE_SIGN_IN": "1"}, 2)]:
            data_home = pathlib.Path(new_data_home())
            with Standin(self.build, self.STANDIN, ["--auto-approve", "--remember-users"]) as standin:
                for process in (1, 2):
                    env = settings(self.build, data_home=str(data_home), **{self.SERVICE: standin})
                    env.update(setting)
                    host = self.run_catching("%s: process %d" % (what, process), standin,
                                             [self.sample], env=env)
                    self.check("%s: process %d messages" % (what, process), host.messages,
                               [(self.SUCCESS, "blue")])
                self.check(what + ": forms filled in", count(standin, "POST " + self.SIGN_IN_FORM),
                           forms)
                self.check(what + ": sign-in pages granted at once",
                           count(standin, "GET %s 302" % self.SIGN_IN_FORM), 2 - forms)
            folder = data_home / "kivo" / "signin"
            if setting:
                self.check(what + ": written", [str(p) for p in data_home.rglob("*")], [])
            else:
                self.check(what + ": folder mode",
                           folder.is_dir() and oct(folder.stat().st_mode & 0o777), "0o700")
                self.check(what + ": cookies kept", (folder / "cookies.sqlite").is_file(), True)

    # What the stand-in needs to take a note or file of 60 MB.
    LARGE_FILE_OPTIONS = []

    def stored_copies(self, standin, content):
        """How many files the stand-in keeps with exactly these bytes."""
        return sum(1 for p in pathlib.Path(standin.storage).rglob("*")
                   if p.is_file() and p.stat().st_size == len(content) and p.read_bytes() == content)

    def progress_follows_the_bytes(self):
        # One file of 60 MB over a slow link: the bar moves while it goes,
        # not only when it is done.
        big = big_file(self.scans / "progress.pdf", 60, 21)
        seen = []

        def watch_bar(host, window):
            value = progress_value(window)
            if value is not None and (not seen or seen[-1] != value):
                seen.append(value)
            dismiss_messages(host, window)
        with Standin(self.build, self.STANDIN, ["--auto-approve", "--body-rate", "25000000",
                                                *self.LARGE_FILE_OPTIONS]) as standin:
            host = self.run_catching("bar", standin, [big], on_window=watch_bar, timeout=120)
            self.check("bar: messages", host.messages, [(self.SUCCESS, "blue")])
            between = sorted({v for v in seen if 0 < v < 100})
            print("bar positions seen: %s" % sorted(set(seen)), flush=True)
            self.check("bar: three or more positions between 0 and 100 (%s)" % between,
                       len(between) >= 3, True)
            self.check("bar: stored byte for byte", self.stored_copies(standin, big.read_bytes()), 1)

    def cancel_during_the_only_file(self):
        # Cancel while the run's only file goes out: the transfer stops within
        # a second, nothing of it stays stored, and the run's file is done
        # with, as a cancel between files leaves it.
        big = big_file(self.scans / "cancelled.pdf", 60, 22)
        small = self.scans / "after the cancel.pdf"
        small.write_bytes(b"%PDF-1.4 after the cancel")
        state = {}

        def cancel(host, window):
            value = progress_value(window)
            if value is not None and value > 0 and "pressed" not in state:
                if press(window, "Cancel"):
                    state["pressed"] = time.monotonic()
            before = len(host.messages)
            dismiss_messages(host, window)
            if len(host.messages) > before and "ended" not in state:
                state["ended"] = time.monotonic()
        with Standin(self.build, self.STANDIN, ["--auto-approve", "--body-rate", "20000000",
                                                *self.LARGE_FILE_OPTIONS]) as standin:
            host = self.host(standin, [big], ["--runs", "2", "--reenter", "set-file-list",
                                              "--reenter-file", str(small)])
            self.watch_catching("cancel", host, cancel, 120)
            service = self.SUCCESS.split(" : ")[0]
            failed = service + " : Upload failed.\nThe operation was cancelled by the user."
            self.check("cancel: messages", host.messages, [(failed, "red"), (self.SUCCESS, "blue")])
            took = state.get("ended", 1e9) - state.get("pressed", 0)
            print("cancel: the run ended %.2f s after the press" % took, flush=True)
            # Measured from the watcher's own looks, which come a few times a second.
            self.check("cancel: over within a second (%.2f s)" % took, took < 1.5, True)
            # The next run has the file handed over during the first and its
            # own: the cancelled run's file is done with (kept, it would make
            # three), and only the next run's copy of it is stored.
            self.check("cancel: the next run's files",
                       [t for t in host.seen_texts if t.startswith("Uploading")][-1:],
                       ["Uploading 2 / 2"])
            self.check("cancel: stored once, by the next run",
                       self.stored_copies(standin, big.read_bytes()), 1)
            self.check("cancel: the late file stored", self.stored_copies(standin, small.read_bytes()), 1)

    def file_that_grows_while_it_is_sent(self):
        # The file changes under the upload: it is not stored cut at its old
        # size, and the message names it.
        grow = big_file(self.scans / "grows.pdf", 6, 23)
        original = grow.read_bytes()
        state = {}

        def append(host, window):
            value = progress_value(window)
            if value is not None and value > 0 and "grown" not in state:
                with open(grow, "ab") as out:
                    out.write(b"more")
                state["grown"] = True
            dismiss_messages(host, window)
        with Standin(self.build, self.STANDIN, ["--auto-approve", "--body-rate", "2000000"]) as standin:
            host = self.run_catching("grows", standin, [grow], on_window=append, timeout=60)
            service = self.SUCCESS.split(" : ")[0]
            failed = service + " : Upload failed.\n" + unreadable_reason(grow)
            self.check("grows: appended while sent", state.get("grown"), True)
            self.check("grows: messages", host.messages, [(failed, "red")])
            self.check("grows: record", file_problems(host),
                       [(grow.name, "it changed while it was sent")])
            self.check("grows: nothing stored", self.stored_copies(standin, original), 0)

    def cookie_folder_below_a_folder_others_may_write(self):
        # Anyone may write the folder above the cookie folder, so another
        # user could put a folder of theirs in its place: the browser keeps
        # nothing on disk, says so once, and the sign-in goes on.
        data_home = pathlib.Path(new_data_home())
        (data_home / "kivo").mkdir()
        (data_home / "kivo").chmod(0o777)
        with Standin(self.build, self.STANDIN, ["--auto-approve"]) as standin:
            env = settings(self.build, data_home=str(data_home), **{self.SERVICE: standin})
            what = "cookie folder below kivo/ of mode 0777"
            host = self.run_catching(what, standin, [self.sample], env=env)
            self.check(what + ": messages", host.messages, [(self.SUCCESS, "blue")])
        self.check(what + ": on disk", sorted(folder_tree(data_home)), ["kivo"])
        said = [line for line in getattr(host, "stderr", "").splitlines()
                if "nothing is kept on disk" in line]
        self.check(what + ": said once", len(said), 1)

    def ca_file_others_may_write_is_refused(self):
        # KIVO_CA_FILE names the stand-in's CA, but in a file anyone may
        # write, where another user could put an authority of their own:
        # nothing is sent, not even for the sign-in page; the run and the
        # sign-in end with the network message, and standard error and the
        # record say why.
        ca = self.scans / "anyone may write.pem"
        shutil.copyfile(Certificates(self.build).ca, ca)
        ca.chmod(0o666)
        said = ("KIVO_CA_FILE %s is not used: it may be written by others than its owner "
                "(mode 0666)" % ca)
        service = self.SUCCESS.split(" : ")[0]
        network = "Network failed to communicate with server."
        with Standin(self.build, self.STANDIN, ["--auto-approve"]) as standin:
            for what, options, files, message in (
                    ("run", [], [self.sample], service + " : Upload failed.\n" + network),
                    ("sign-in", ["--configure"], [], service + " : " + network)):
                env = settings(self.build, **{self.SERVICE: standin})
                env["KIVO_CA_FILE"] = str(ca)
                what = "CA file of mode 0666: " + what
                host = self.run_catching(what, standin, files, options, env=env,
                                         status=RUN_FAILED)
                self.check(what + ": messages", host.messages, [(message, "red")])
                errors = getattr(host, "stderr", "").splitlines()
                self.check(what + ": said", [line for line in errors if line.startswith("kivo: ")],
                           ["kivo: " + said + "; nothing is sent"])
                self.check(what + ": recorded",
                           [line.split(" **: ", 1)[-1].split(": ", 1)[-1]
                            for line in failure_records(host)],
                           [service + ": trusted certificates failed: HTTP status none "
                            "(no reply): " + said])
            self.check("CA file of mode 0666: requests", standin.requests, [])

    def run(self, standin, files, options=(), on_window=dismiss_messages, netns=None,
            wrapper=(), timeout=None, status=None):
        """A run to its end; its exit status is checked: `status`, or the one
        its messages call for (status_said)."""
        host = self.host(standin, files, options, netns=netns, wrapper=wrapper)
        code, out, err = host.watch(on_window, timeout=timeout or self.RUN_TIMEOUT)
        self.check("exit status after %r" % (host.messages,), code,
                   status_said(host.messages) if status is None else status)
        return host

    def run_catching(self, what, standin, files, options=(), on_window=dismiss_messages,
                     env=None, netns=None, timeout=60, status=None):
        """A run as run() makes it, in the environment given; a host that
        never finishes fails `what` instead of ending the suite."""
        host = self.host(standin, files, options, env=env, netns=netns)
        self.watch_catching(what, host, on_window, timeout, status)
        return host

    def watch_catching(self, what, host, on_window, timeout, status=None):
        """Watches `host` to its end, checking its exit status as run()
        does; False, with `what` failed, when it hung and was killed."""
        try:
            code, out, err = host.watch(on_window, timeout=timeout)
        except AssertionError as e:
            self.failures.append("%s: %s" % (what, e))
            return False
        self.check(what + ": exit status", code,
                   status_said(host.messages) if status is None else status)
        return True

    # The stand-in's option that keeps each upload on screen a while.
    SLOW_OPTION = None

    def signed_in_once_per_session(self):
        # Plain sends of one plug-in go to its resident host: the second
        # signs in no more, a send during a run joins the next run and
        # returns when that ends, each with its run's status and records;
        # --sign-out ends it and removes the cookies, and the next send signs
        # in again. No file it writes holds a token.
        with Standin(self.build, self.STANDIN, ["--auto-approve", self.SLOW_OPTION, "700"]) as standin:
            env = settings(self.build, **{self.SERVICE: standin})
            home = private_home(env)
            env["KIVO_SIGNED_IN_MINUTES"] = "1"
            scans = []
            for i in range(5):
                scans.append(self.scans / ("resident %d.pdf" % i))
                scans[-1].write_bytes(b"%PDF-1.4 resident " + bytes([48 + i]))

            def send(files, options=()):
                return Host(self.build, self.PLUGIN, files, env, options, program=self.program,
                            plugin_dir=self.plugin_dir, by_name=self.by_name,
                            also=lambda: resident_pids(standin))
            sign_ins = lambda: count(standin, "GET " + self.SIGN_IN_FORM)
            for what, files in (("first send", scans[:1]), ("second send", scans[1:2])):
                host = send(files)
                self.watch_catching(what, host, dismiss_messages, 60)
                self.check(what + ": messages", host.messages, [(self.SUCCESS, "blue")])
            self.check("two sends: one sign-in", sign_ins(), 1)
            self.check("a resident host", len(resident_pids(standin)), 1)

            # One send while another's run is under way: it waits for the next run.
            first = send(scans[2:3])
            order = []

            def second_during_the_first(h, window):
                if "second" not in order and any(t.startswith("Uploading") for t in labels(window)):
                    order.append("second")
                    state["second"] = send(scans[3:4])
                # Both runs' windows are the resident host's: this command's
                # watcher answers its own run's message only.
                if not h.messages:
                    dismiss_messages(h, window)
            state = {}
            self.watch_catching("send during a run", first, second_during_the_first, 60)
            order.append("first ended")
            second = state.get("second")
            if second is None:
                self.failures.append("send during a run: the first run's window never showed")
            else:
                self.watch_catching("the send that waited", second, dismiss_messages, 60)
                self.check("the send that waited: messages", second.messages,
                           [(self.SUCCESS, "blue")])
                # Never one run of both files: the second waited for a run of its own.
                self.check("the send that waited: runs of one file",
                           sorted({t for t in first.seen_texts + second.seen_texts
                                   if t.startswith("Uploading")}), ["Uploading 1 / 1"])
            self.check("send during a run: messages", first.messages, [(self.SUCCESS, "blue")])
            self.check("send during a run: still one sign-in", sign_ins(), 1)

            # A run that fails gives its command the failure and the records.
            missing = self.scans / "resident missing.pdf"
            host = send([missing])
            self.watch_catching("missing file", host, dismiss_messages, 60,
                                status=FILE_UNSENDABLE)
            self.check("missing file: record", file_problems(host),
                       [(missing.name, "it is missing")])

            issued = [t for t in pathlib.Path(standin.secrets).read_text().split() if t]
            folders = {home, *(pathlib.Path(env[v]) for v in (
                "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"))}
            written = [str(p) for folder in folders for p in folder.rglob("*")
                       if p.is_file() and not p.is_symlink()
                       and any(t.encode() in p.read_bytes() for t in issued)]
            self.check("no token in any file written", written, [])

            signout = send([], ["--sign-out"])
            self.watch_catching("sign-out", signout, lambda *_: None, 30, status=SUCCEEDED)
            self.check("sign-out: no resident host", resident_pids(standin), set())
            self.check("sign-out: the cookies gone",
                       (pathlib.Path(env["XDG_DATA_HOME"]) / "kivo" / "signin").exists(), False)
            host = send(scans[4:5])
            self.watch_catching("after the sign-out", host, dismiss_messages, 60)
            self.check("after the sign-out: signed in again", sign_ins(), 2)
            # Nothing left running after the case.
            self.watch_catching("last sign-out", send([], ["--sign-out"]), lambda *_: None, 30,
                                status=SUCCEEDED)

        # KIVO_SIGNED_IN_MINUTES=0: a process a send, a sign-in a send.
        with Standin(self.build, self.STANDIN, ["--auto-approve"]) as standin:
            env = settings(self.build, **{self.SERVICE: standin})
            for what in ("first", "second"):
                host = Host(self.build, self.PLUGIN, [self.sample], env, program=self.program,
                            plugin_dir=self.plugin_dir, by_name=self.by_name)
                self.watch_catching("minutes 0: " + what, host, dismiss_messages, 60)
            self.check("minutes 0: two sign-ins", count(standin, "GET " + self.SIGN_IN_FORM), 2)
            self.check("minutes 0: no resident host", resident_pids(standin), set())

    def windows_say_whose_they_are(self):
        # Each window of a run carries the class of the desktop entry that
        # starts it (its StartupWMClass) and the kivo icon: the installed one
        # where the icon theme has it, else the logo the plug-in carries.
        if on_wayland():
            raise Skip("xprop reads X11 windows; on Wayland the class is the application id")
        expected_class = '"kivo-send-to-%s", "Kivo-send-to-%s"' % (self.SERVICE, self.SERVICE)
        data = pathlib.Path(tempfile.mkdtemp(dir=DATA_HOMES))
        (data / "icons" / "hicolor").mkdir(parents=True)
        shutil.copy("/usr/share/icons/hicolor/index.theme", data / "icons" / "hicolor")
        for size in (ROOT / "packaging" / "icons").iterdir():
            shutil.copytree(size, data / "icons" / "hicolor" / size.name)
        for what, installed in (("installed icon", True), ("compiled-in logo", False)):
            with Standin(self.build, self.STANDIN, ["--auto-approve", self.SLOW_OPTION, "600"]) as standin:
                env = settings(self.build, **{self.SERVICE: standin})
                if installed:
                    env["XDG_DATA_DIRS"] = "%s:%s" % (
                        data, env.get("XDG_DATA_DIRS") or "/usr/local/share:/usr/share")
                seen = {}

                def look(host, window):
                    texts = labels(window)
                    kind = ("progress" if any(t.startswith("Uploading") for t in texts)
                            else "message" if message_of(window) is not None else None)
                    if kind and kind not in seen:
                        ids = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                              str(host.proc.pid)], capture_output=True,
                                             text=True).stdout.split()
                        # The class, and the size of each icon (not its pixels).
                        seen[kind] = [
                            "\n".join(line for line in subprocess.run(
                                ["xprop", "-id", wid, "WM_CLASS", "_NET_WM_ICON"],
                                capture_output=True, text=True).stdout.splitlines()
                                if "WM_CLASS" in line or "Icon (" in line)
                            for wid in ids]
                    dismiss_messages(host, window)
                self.run_catching(what, standin, [self.sample], on_window=look, env=env)
                self.check(what + ": windows looked at", sorted(seen), ["message", "progress"])
                for kind, props in seen.items():
                    self.check("%s: %s: one window" % (what, kind), len(props), 1)
                    for text in props:
                        self.check("%s: %s: class in %r" % (what, kind, text),
                                   "WM_CLASS(STRING) = " + expected_class in text, True)
                        self.check("%s: %s: icon in %r" % (what, kind, text),
                                   "Icon (" in text, True)
                        # The installed icon comes in its sizes; the logo in its one.
                        self.check("%s: %s: the installed icon in %r" % (what, kind, text),
                                   "Icon (48 x 48)" in text, installed)

    def no_window_no_run(self):
        # Without a display no window can open: the run does nothing at all,
        # says why on standard error, and the exit status says so.
        with Standin(self.build, self.STANDIN, ["--auto-approve"]) as standin:
            env = settings(self.build, **{self.SERVICE: standin})
            env.pop("DISPLAY", None)
            env.pop("WAYLAND_DISPLAY", None)
            for what, options in (("run", []), ("sign-in", ["--configure"])):
                host = Host(self.build, self.PLUGIN, [] if options else [self.sample], env,
                            options, program=self.program, plugin_dir=self.plugin_dir,
                            by_name=self.by_name)
                code, _, err = host.watch(lambda *_: None, timeout=30)
                self.check("no window: %s: exit status" % what, code, NO_WINDOW)
                self.check("no window: %s: said" % what, "kivo: no window: no display" in err, True)
            self.check("no window: requests", standin.requests, [])

    def unsendable_file_is_named_before_the_sign_in(self):
        # A file that cannot be sent, between two that can: the run ends at
        # once with the message that names it, before any sign-in, and the
        # record says what happened to which file. Nothing reaches the service.
        problems = {"missing file": "it is missing", "folder": "it is not a regular file",
                    "format-like name": "it is missing",
                    "no permission to read": "no permission to read it"}
        for what, path in unreadable_files(self.scans):
            with Standin(self.build, self.STANDIN, ["--auto-approve"]) as standin:
                first, last = self.scans / "first.pdf", self.scans / "last.pdf"
                first.write_bytes(b"%PDF-1.4 first")
                last.write_bytes(b"%PDF-1.4 last")
                host = self.run_catching(what, standin, [first, path, last],
                                         status=FILE_UNSENDABLE)
                service = self.SUCCESS.split(" : ")[0]
                self.check(what + ": messages", host.messages,
                           [(service + " : Upload failed.\n" + unreadable_reason(path), "red")])
                self.check(what + ": requests", standin.requests, [])
                self.check(what + ": record", file_problems(host),
                           [(path.name, problems[what])])


def run_cases(suite_class, default_cases):
    """Runs the named cases of a suite (all by default), each once, and
    reports each; the exit status for the test runner: 0 when all ran and
    passed, 77 (CTest's skip) when none could run here, 1 otherwise."""
    import argparse
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True,
                        help="the build folder: its stand-ins, and its kivo-host and plug-ins "
                             "unless --host and --plugins name others")
    parser.add_argument("--host", help="the host program to run (an installed kivo-host, "
                                       "or another host that takes PLUGIN FILE...)")
    parser.add_argument("--plugins", help="the folder of the plug-ins to run")
    parser.add_argument("--by-name", action="store_true",
                        help="give the host the plug-in's file name alone, for it to find")
    parser.add_argument("cases", nargs="*")
    args = parser.parse_args()
    suite = suite_class(args.build)
    suite.program, suite.plugin_dir, suite.by_name = args.host, args.plugins, args.by_name
    cases = args.cases or default_cases
    skipped = []
    for case in cases:
        before = len(suite.failures)
        del LOG_PROBLEMS[:]
        del UNREAD_SAID[:]
        del HOST_OUTPUTS[:]
        started = time.monotonic()
        try:
            getattr(suite, case)()
        except Skip as why:
            skipped.append(case)
            print("skip %s: %s" % (case, why), flush=True)
            continue
        suite.failures.extend("%s: kivo-host logged %r" % (case, line) for line in LOG_PROBLEMS)
        suite.failures.extend("%s: a secret in kivo-host's output: %s..." % (case, secret[:6])
                              for secret in secrets_shown())
        print("%s %s (%.1f s)" % ("ok  " if len(suite.failures) == before else "FAIL", case,
                                  time.monotonic() - started), flush=True)
    for failure in suite.failures:
        print("FAIL", failure)
    if suite.failures:
        return 1
    return 77 if skipped and len(skipped) == len(cases) else 0
