#!/usr/bin/python3
"""The message dialog as a screen reader and a user meet it, through AT-SPI:
its texts and buttons can be read, and each button, Escape and the close
glyph end it with their codes, for every button set."""

import argparse
import subprocess
import sys

from atspi_support import Checks, buttons, descendants, dialogs_of, escape, press, texts, wait_for

# style & 15 -> (captions left to right, their end codes, Escape / close code)
BUTTON_SETS = {
    0: (["OK"], [1], 0),
    1: (["OK", "Cancel"], [1, 2], 0),
    2: (["Abort", "Retry", "Ignore"], [3, 4, 5], 5),
    3: (["Yes", "No", "Cancel"], [6, 7, 2], 2),
    4: (["Yes", "No"], [6, 7], 0),
    5: (["Retry", "Cancel"], [4, 2], 0),
    6: (["Cancel", "Retry", "Continue"], [2, 4, 11], 11),
}
TEXT = "Upload failed."


class Preview:
    """One kivo-ui-preview window, found in the accessibility tree by its process."""

    def __init__(self, binary, style):
        self.proc = subprocess.Popen(
            [binary, "message", "--type", str(style), "--text", TEXT],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.dialog = self._find_dialog()

    def _find_dialog(self, timeout=10):
        return wait_for(lambda: next((w for w in dialogs_of(self.proc.pid)
                                      if any(True for _ in descendants(w))), None),
                        "the message window", timeout)

    def texts(self):
        return texts(self.dialog)

    def buttons(self):
        return buttons(self.dialog)

    def press(self, name):
        press(self.dialog, name)

    def escape(self):
        escape(self.dialog)

    def end_code(self):
        out, err = self.proc.communicate(timeout=10)
        for line in out.splitlines():
            if line.startswith("end code: "):
                return int(line[len("end code: "):])
        raise AssertionError("no end code printed: %r %r" % (out, err))

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def run_case(binary, style, act):
    preview = Preview(binary, style)
    try:
        result = act(preview)
        return preview.end_code(), result
    finally:
        preview.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--preview", required=True)
    binary = parser.parse_args().preview
    check = Checks()
    failures = check.failures

    for button_set, (captions, codes, escape_code) in BUTTON_SETS.items():
        style = button_set | 16
        for index, caption in enumerate(captions):
            def press_caption(p, caption=caption):
                seen = (p.texts(), [b.name for b in p.buttons()])
                p.press(caption)
                return seen
            code, (shown, names) = run_case(binary, style, press_caption)
            check("set %d: texts" % button_set, shown, ["Orvo Scan", TEXT])
            check("set %d: buttons" % button_set, names, captions + ["Close"])
            check("set %d: %s" % (button_set, caption), code, codes[index])
        code, _ = run_case(binary, style, lambda p: p.press("Close"))
        check("set %d: close glyph" % button_set, code, escape_code)
        code, _ = run_case(binary, style, lambda p: p.escape())
        check("set %d: Escape" % button_set, code, escape_code)

    for f in failures:
        print("FAIL", f)
    print("%s" % ("ok" if not failures else "%d failures" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
