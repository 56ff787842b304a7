"""GNOME Files: "Send to Box" and "Send to Evernote" in the menu of selected
files, offered when every file selected is a local regular file of a type the
plug-ins send. Each runs `kivo-host PLUGIN -- FILE...` as an argument vector,
never through a shell, so a name may hold anything a file name can."""

import gi

gi.require_version("Nautilus", "4.0")
from gi.repository import Gio, GObject, Nautilus  # noqa: E402

TYPES = {"application/pdf", "image/jpeg", "image/png", "image/tiff"}
DESTINATIONS = (
    ("KivoBoxPlugin", "Send to Box", "Upload the selected files to your Box account"),
    ("KivoEvernotePlugin", "Send to Evernote", "Make a note in Evernote of each selected file"),
)


def local_paths(files):
    """The paths of `files` when each is a local regular file of a type the
    plug-ins send; nothing otherwise."""
    paths = []
    for f in files:
        if f.get_uri_scheme() != "file" or f.is_directory() or f.get_mime_type() not in TYPES:
            return []
        path = f.get_location().get_path()
        if not path:
            return []
        paths.append(path)
    return paths


def send(_item, plugin, paths):
    # GSubprocess takes file names as they are (bytes that are not UTF-8
    # too) and reaps the child when it ends.
    Gio.Subprocess.new(["kivo-host", plugin, "--", *paths], Gio.SubprocessFlags.NONE)


class KivoSendTo(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, files):
        paths = local_paths(files)
        if not paths:
            return []
        items = []
        for plugin, label, tip in DESTINATIONS:
            item = Nautilus.MenuItem(name="KivoSendTo::" + plugin, label=label, tip=tip,
                                     icon="kivo")
            item.connect("activate", send, plugin, paths)
            items.append(item)
        return items
