#!/usr/bin/python3
"""Writes a destination's desktop entry ("Send to Box") from its string
tables: the name from the service name the plug-in carries, the comment from
its description in every language it carries. The plug-ins carry no "Send
to" phrase of their own, so the name stays English; nothing is translated
here.

usage: desktop_entry.py STRINGS_DIR PLUGIN OUTPUT
"""

import json
import pathlib
import sys

SERVICE_NAME = "101"
DESCRIPTION = "108"
ENGLISH = "en-US"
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


def entry(strings_dir, plugin):
    strings = tables(strings_dir)
    english = strings[ENGLISH]
    service = english[SERVICE_NAME]
    lines = [
        "[Desktop Entry]",
        "Type=Application",
        "Version=1.4",
        "Name=Send to %s" % service,
        "Comment=%s" % one_line(english[DESCRIPTION]),
    ]
    keys = locale_keys(strings)
    for locale in sorted(strings, key=lambda l: keys[l]):
        if locale != ENGLISH and DESCRIPTION in strings[locale]:
            lines.append("Comment[%s]=%s" % (keys[locale], one_line(strings[locale][DESCRIPTION])))
    lines += [
        "Keywords=%s;upload;scan;cloud;" % service,
        "Icon=kivo",
        "TryExec=kivo-host",
        "Exec=kivo-host %s %%F" % plugin,
        "Terminal=false",
        "MimeType=%s" % MIME_TYPES,
        "Categories=Graphics;Scanning;",
        # A destination for files, not a program to start from a menu: it is
        # offered where files are opened with an application.
        "NoDisplay=true",
    ]
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    strings_dir, plugin, output = sys.argv[1:]
    pathlib.Path(output).write_text(entry(strings_dir, plugin), encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
