#!/usr/bin/python3
"""The progress window as a screen reader and a user meet it, through AT-SPI,
while a worker thread drives it as an upload run does: the text and the bar
follow the run, Cancel, the close glyph and Escape cancel it and it shows
"Cancelling" until the run ends it, an end without a beginning returns at
once, and a second beginning replaces the window. The worker sits blocked on
its input all the while, so every answer from the window also shows that the
host's thread keeps handling events meanwhile."""

import argparse
import subprocess
import sys
import time

import pyatspi

from atspi_support import Checks, descendants, dialogs_of, escape, press, texts, wait_for


class Driver:
    """tests/ui/progress_driver: the director on a worker reading commands."""

    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, bufsize=1)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if not answer.startswith("ok") and not answer.startswith("cancelled"):
            raise AssertionError("%r answered %r" % (line, answer))
        return answer

    def dialogs(self):
        return dialogs_of(self.proc.pid, showing_only=True)

    def window(self):
        return wait_for(lambda: self.dialogs()[0] if len(self.dialogs()) == 1 else None,
                        "one progress window")

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write("quit\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=10)
            except Exception:
                self.proc.kill()
                self.proc.wait()


def bar_value(window):
    bar = next(a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PROGRESS_BAR)
    return bar.queryValue().currentValue


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    binary = parser.parse_args().driver
    check = Checks()
    failures = check.failures

    driver = Driver(binary)
    try:
        answer = driver.send("end")
        check("end without begin returns at once", int(answer.split()[1]) < 50, True)
        check("no window without begin", driver.dialogs(), [])

        driver.send("begin")
        window = driver.window()
        driver.send("message Uploading 1 / 3")
        driver.send("percent 33")
        wait_for(lambda: texts(window) == ["Uploading 1 / 3"], "the first message")
        wait_for(lambda: abs(bar_value(window) - 0.33) < 0.001, "33 %")
        driver.send("percent 66")
        wait_for(lambda: abs(bar_value(window) - 0.66) < 0.001, "66 %")
        buttons = sorted(a.name for a in descendants(window)
                         if a.getRole() == pyatspi.ROLE_PUSH_BUTTON)
        check("buttons", buttons, ["Cancel", "Close"])

        # A second beginning ends the first window and opens another.
        driver.send("begin")
        window = driver.window()
        check("the new window starts empty", texts(window), [""])
        driver.send("end")
        wait_for(lambda: driver.dialogs() == [], "the window to go")

        ways = [("Cancel button", lambda w: press(w, "Cancel")),
                ("close glyph", lambda w: press(w, "Close")),
                ("Escape", escape)]
        for what, act in ways:
            driver.send("begin")
            window = driver.window()
            driver.send("message Uploading 2 / 3")
            wait_for(lambda: texts(window) == ["Uploading 2 / 3"], what + ": the message")
            act(window)
            # The window shows the cancel before the run has asked anything.
            wait_for(lambda: texts(window) == ["Cancelling"], what + ": Cancelling")
            check(what + ": flag", driver.send("cancelled"), "cancelled yes")
            driver.send("message Uploading 3 / 3")
            time.sleep(0.2)
            check(what + ": text after the cancel", texts(window), ["Cancelling"])
            check(what + ": still open", len(driver.dialogs()), 1)
            driver.send("end")
            wait_for(lambda: driver.dialogs() == [], what + ": the window to go")
            check(what + ": flag after the end", driver.send("cancelled"), "cancelled no")
    except AssertionError as e:
        failures.append(str(e))
    finally:
        driver.quit()

    for f in failures:
        print("FAIL", f)
    print("ok" if not failures else "%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
