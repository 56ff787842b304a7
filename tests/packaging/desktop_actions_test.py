#!/usr/bin/python3
"""The "Send to" items as each file manager reads and runs them, from an
installed tree (`--tree PREFIX`, or `--build BUILD`, installed here into a
temporary prefix): their keys, the command each runs with names that hold
spaces, quotes, a leading dash, shell characters and bytes that are not UTF-8
(substituted as the file manager substitutes them, and received by a
stand-in kivo-host on PATH), and that no application entry makes kivo a
candidate to open any file type."""

import argparse
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

TYPES = ["application/pdf", "image/jpeg", "image/png", "image/tiff"]
DESTINATIONS = {"box": ("KivoBoxPlugin", "Send to Box"),
                "evernote": ("KivoEvernotePlugin", "Send to Evernote")}
NAMES = [b"scan one.pdf", b"it's \"quoted\".pdf", b"-leading dash.pdf", b"$HOME `id`; x.pdf",
         b"caf\xe9 latin-1.jpg"]
FAILURES = []


def check(what, got, expected):
    if got != expected:
        FAILURES.append("%s: got %r, expected %r" % (what, got, expected))


class FakeHost:
    """A kivo-host first on PATH that writes the arguments it was given."""

    def __init__(self, folder):
        self.bin = folder / "bin"
        self.bin.mkdir()
        self.out = folder / "argv"
        script = self.bin / "kivo-host"
        script.write_text("#!/usr/bin/python3\nimport os, sys\n"
                          "with open(os.environ['KIVO_TEST_ARGV'], 'wb') as f:\n"
                          "    f.write(b'\\0'.join(os.fsencode(a) for a in sys.argv[1:]))\n")
        script.chmod(0o755)
        os.environ["PATH"] = "%s:%s" % (self.bin, os.environ["PATH"])
        os.environ["KIVO_TEST_ARGV"] = str(self.out)

    def arguments(self, start):
        """Runs start(), then waits for the arguments the command received."""
        if self.out.exists():
            self.out.unlink()
        start()
        end = time.monotonic() + 10
        while not self.out.exists() or self.out.stat().st_size == 0:
            if time.monotonic() > end:
                return None
            time.sleep(0.02)
        time.sleep(0.05)  # written whole: the script writes once and exits
        return self.out.read_bytes().split(b"\0")


def keyfile(path):
    k = GLib.KeyFile()
    k.load_from_file(str(path), GLib.KeyFileFlags.NONE)
    return k


def has_key(k, group, key):
    try:
        k.get_value(group, key)
        return True
    except GLib.Error:
        return False


def launch_desktop_file(path, files):
    """As GIO (and, by the same rules of the desktop entry format, Thunar and
    KIO) runs an entry's Exec with %F: each path one argument, no shell."""
    info = Gio.DesktopAppInfo.new_from_filename(str(path))
    info.launch([Gio.File.new_for_path(os.fsdecode(f)) for f in files], None)


def launch_nemo(exec_line, files):
    """As Nemo runs an action: %F becomes the paths, each quoted for the
    shell, and the line is split as the shell would."""
    paths = " ".join(GLib.shell_quote(os.fsdecode(f)) for f in files)
    argv = GLib.shell_parse_argv(exec_line.replace("%F", paths))[1]
    Gio.Subprocess.new(argv, Gio.SubprocessFlags.NONE)


class FakeFile:
    """What GNOME Files hands an extension for one selected file."""

    def __init__(self, path, mime, directory=False, scheme="file"):
        self.path, self.mime, self.directory, self.scheme = path, mime, directory, scheme

    def get_uri_scheme(self):
        return self.scheme

    def get_mime_type(self):
        return self.mime

    def is_directory(self):
        return self.directory

    def get_location(self):
        return Gio.File.new_for_path(os.fsdecode(self.path))


def nautilus_extension(path):
    spec = importlib.util.spec_from_file_location("kivo_send_to", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module.KivoSendTo()


def main():
    parser = argparse.ArgumentParser()
    group = parser.add_mutually_exclusive_group(required=True)
    group.add_argument("--tree", help="an installed prefix (its share/ is read)")
    group.add_argument("--build", help="a build folder, installed into a temporary prefix")
    args = parser.parse_args()
    work = pathlib.Path(tempfile.mkdtemp(prefix="kivo-desktop-"))
    try:
        if args.build:
            subprocess.run(["cmake", "--install", args.build, "--prefix", str(work / "prefix")],
                           check=True, stdout=subprocess.DEVNULL)
            share = work / "prefix" / "share"
        else:
            share = pathlib.Path(args.tree) / "share"
        run(share, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for failure in FAILURES:
        print("FAIL", failure)
    print("%d passed, %d failed" % (0 if FAILURES else 1, 1 if FAILURES else 0))
    return 1 if FAILURES else 0


def run(share, work):
    host = FakeHost(work)
    scans = work / "scans"
    scans.mkdir()
    files = []
    for name in NAMES:
        path = os.fsencode(scans) + b"/" + name
        with open(path, "wb") as f:
            f.write(b"%PDF-1.4 " + name)
        files.append(path)

    for destination, (plugin, label) in DESTINATIONS.items():
        expected = [plugin.encode()] + files
        entry = share / "applications" / ("kivo-send-to-%s.desktop" % destination)
        thunar = share / "Thunar" / "sendto" / ("kivo-send-to-%s.desktop" % destination)
        dolphin = share / "kio" / "servicemenus" / ("kivo-send-to-%s.desktop" % destination)
        nemo = share / "nemo" / "actions" / ("kivo-send-to-%s.nemo_action" % destination)

        k = keyfile(entry)
        check(entry.name + ": no file types", has_key(k, "Desktop Entry", "MimeType"), False)
        check(entry.name + ": window class", k.get_string("Desktop Entry", "StartupWMClass"),
              "kivo-send-to-" + destination)
        check(entry.name + ": command", host.arguments(lambda: launch_desktop_file(entry, files)),
              expected)

        k = keyfile(thunar)
        check("Thunar: name", k.get_string("Desktop Entry", "Name"), label)
        check("Thunar: types", k.get_string_list("Desktop Entry", "MimeType"), TYPES)
        check("Thunar: command", host.arguments(lambda: launch_desktop_file(thunar, files)),
              expected)

        # KIO reads a service menu's types and actions; each action is run
        # by the desktop entry format's rules, as an application entry is.
        k = keyfile(dolphin)
        check("Dolphin: type", k.get_string("Desktop Entry", "Type"), "Service")
        check("Dolphin: types", k.get_string_list("Desktop Entry", "MimeType"), TYPES)
        actions = k.get_string_list("Desktop Entry", "Actions")
        check("Dolphin: one action", len(actions), 1)
        group = "Desktop Action " + actions[0]
        check("Dolphin: name", k.get_string(group, "Name"), label)
        as_entry = work / ("dolphin-%s.desktop" % destination)
        as_entry.write_text("[Desktop Entry]\nType=Application\nName=%s\nExec=%s\n"
                            % (label, k.get_string(group, "Exec")))
        check("Dolphin: command", host.arguments(lambda: launch_desktop_file(as_entry, files)),
              expected)

        k = keyfile(nemo)
        check("Nemo: name", k.get_string("Nemo Action", "Name"), label)
        check("Nemo: selection", k.get_string("Nemo Action", "Selection"), "notnone")
        check("Nemo: types", k.get_string_list("Nemo Action", "Mimetypes"), TYPES)
        exec_line = k.get_string("Nemo Action", "Exec")
        check("Nemo: command", host.arguments(lambda: launch_nemo(exec_line, files)), expected)

    # GNOME Files: the extension imported against Nautilus's own typelib.
    extension = nautilus_extension(share / "nautilus-python" / "extensions" / "kivo-send-to.py")
    selected = [FakeFile(f, "application/pdf") for f in files]
    items = extension.get_file_items(selected)
    check("Files: items", [i.props.label for i in items], [l for _, l in DESTINATIONS.values()])
    for item, (plugin, _) in zip(items, DESTINATIONS.values()):
        check("Files: %s command" % plugin, host.arguments(lambda: item.activate()),
              [plugin.encode(), b"--"] + files)
    for what, odd in (("a folder", FakeFile(files[0], "inode/directory", directory=True)),
                      ("a text file", FakeFile(files[0], "text/plain")),
                      ("a remote file", FakeFile(files[0], "application/pdf", scheme="sftp"))):
        check("Files: not offered with " + what,
              extension.get_file_items(selected[:1] + [odd]), [])

    # No entry of the tree is a candidate to open any type, as the desktop's
    # MIME cache sees it once written.
    data = work / "data"
    shutil.copytree(share / "applications", data / "applications")
    subprocess.run(["update-desktop-database", str(data / "applications")], check=True)
    env = dict(os.environ, XDG_DATA_DIRS=str(data), XDG_DATA_HOME=str(work / "home"),
               XDG_CONFIG_HOME=str(work / "config"), XDG_CONFIG_DIRS=str(work / "config"))
    for mime in TYPES:
        said = subprocess.run(["gio", "mime", mime], env=env, capture_output=True,
                              text=True).stdout
        check("gio mime %s names a kivo entry: %r" % (mime, said), "kivo" in said, False)


if __name__ == "__main__":
    sys.exit(main())
