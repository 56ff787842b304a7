#!/usr/bin/python3
"""Writes what the desktop offers of one destination, from its string tables:
the application entry that names its windows (no file type: it never opens
files), and the "Send to Box" item of each file manager's own menu of
selected files (Thunar's sendto entry, Dolphin's service menu, Nemo's
action). The name comes from the service name the plug-in carries and the
comment from its description in every language it carries; the plug-ins
carry no "Send to" phrase of their own, so the name stays English.

usage: desktop_files.py KIND STRINGS_DIR PLUGIN OUTPUT
KIND: entry, thunar, dolphin or nemo
"""

import json
import pathlib
import sys

SERVICE_NAME = "101"
DESCRIPTION = "108"
ENGLISH = "en-US"
# The types the plug-ins send, by MIME type and by file name ending.
MIME_TYPES = "application/pdf;image/jpeg;image/png;image/tiff;"


def tables(folder):
    """{"de-DE": strings, ...} from files named LANGID-ll-CC.json."""
    found = {}
    for path in sorted(pathlib.Path(folder).glob("*.json")):
        locale = path.stem.split("-", 1)[1]
        found[locale] = json.loads(path.read_text(encoding="utf-8"))["strings"]
    return found


def locale_keys(locales):
    """The desktop-entry locale of each table: the bare language where the
    plug-ins carry one country of it (de), language_COUNTRY where several
    (pt_BR, pt_PT)."""
    languages = [locale.split("-")[0] for locale in locales]
    return {locale: (locale.replace("-", "_") if languages.count(locale.split("-")[0]) > 1
                     else locale.split("-")[0])
            for locale in locales}


def one_line(text):
    return " ".join(text.split())


def window_class(service):
    """What kivo-host names its windows for this destination (WM_CLASS, and
    the application id on Wayland): the entry's own name."""
    return "kivo-send-to-%s" % service.lower()


class Destination:
    def __init__(self, strings_dir, plugin):
        self.strings = tables(strings_dir)
        self.service = self.strings[ENGLISH][SERVICE_NAME]
        self.plugin = plugin
        self.name = "Send to %s" % self.service
        self.command = "kivo-host %s %%F" % plugin

    def comments(self, key="Comment"):
        english = self.strings[ENGLISH]
        lines = ["%s=%s" % (key, one_line(english[DESCRIPTION]))]
        keys = locale_keys(self.strings)
        for locale in sorted(self.strings, key=lambda l: keys[l]):
            if locale != ENGLISH and DESCRIPTION in self.strings[locale]:
                lines.append("%s[%s]=%s" % (key, keys[locale],
                                            one_line(self.strings[locale][DESCRIPTION])))
        return lines


def entry(d):
    # No MimeType: an application entry that lists types becomes a candidate
    # default for them, and opening a scan must never upload it.
    return ["[Desktop Entry]", "Type=Application", "Version=1.4", "Name=" + d.name,
            *d.comments(),
            "Keywords=%s;upload;scan;cloud;" % d.service, "Icon=kivo", "TryExec=kivo-host",
            "Exec=" + d.command, "Terminal=false", "Categories=Graphics;Scanning;",
            "StartupWMClass=" + window_class(d.service),
            # Reached from the file managers' menus, not started from a menu of its own.
            "NoDisplay=true"]


def thunar(d):
    # Thunar's "Send To" submenu: a desktop entry of its own folder, offered
    # on files of the types it names.
    return ["[Desktop Entry]", "Type=Application", "Version=1.4", "Name=" + d.name,
            *d.comments(), "Icon=kivo", "TryExec=kivo-host", "Exec=" + d.command,
            "Terminal=false", "MimeType=" + MIME_TYPES]


def dolphin(d):
    return ["[Desktop Entry]", "Type=Service", "MimeType=" + MIME_TYPES,
            "X-KDE-ServiceTypes=KonqPopupMenu/Plugin", "X-KDE-Protocols=file",
            "Actions=send;", "", "[Desktop Action send]", "Name=" + d.name, "Icon=kivo",
            "Exec=" + d.command]


def nemo(d):
    return ["[Nemo Action]", "Name=" + d.name, *d.comments(), "Exec=" + d.command,
            "Icon-Name=kivo", "Selection=notnone", "Mimetypes=" + MIME_TYPES,
            "Dependencies=kivo-host;"]


KINDS = {"entry": entry, "thunar": thunar, "dolphin": dolphin, "nemo": nemo}


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in KINDS:
        sys.stderr.write(__doc__)
        return 2
    kind, strings_dir, plugin, output = sys.argv[1:]
    text = "\n".join(KINDS[kind](Destination(strings_dir, plugin))) + "\n"
    pathlib.Path(output).write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
