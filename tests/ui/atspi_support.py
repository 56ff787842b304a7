"""What the window kit's AT-SPI tests share: walking a window's accessible
tree, waiting for what a window shows, pressing its buttons as a screen
reader does and Escape as a keyboard does, and noting failures."""

import subprocess
import time

import pyatspi


def descendants(acc):
    for child in acc:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def wait_for(check, what, timeout=5.0):
    """check()'s first true value within `timeout` seconds; an object that
    goes away meanwhile counts as not yet."""
    end = time.monotonic() + timeout
    while True:
        try:
            value = check()
        except Exception:
            value = None
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def dialogs_of(pid, showing_only=False):
    """The dialog windows of process `pid` in the accessibility tree."""
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        try:
            if app is None or app.get_process_id() != pid:
                continue
            for window in app:
                if window is None or window.getRole() != pyatspi.ROLE_DIALOG:
                    continue
                if not showing_only or window.getState().contains(pyatspi.STATE_SHOWING):
                    found.append(window)
        except Exception:  # an application that went away meanwhile
            pass
    return found


def texts(window):
    return [a.name for a in descendants(window) if a.getRole() == pyatspi.ROLE_LABEL]


def buttons(window):
    return [a for a in descendants(window) if a.getRole() == pyatspi.ROLE_PUSH_BUTTON]


def press(window, name):
    button = next(b for b in buttons(window) if b.name == name)
    action = button.queryAction()
    action.doAction(next(i for i in range(action.nActions) if action.getName(i) == "click"))


def escape(window):
    wait_for(lambda: window.getState().contains(pyatspi.STATE_ACTIVE), "the keyboard focus")
    subprocess.run(["xdotool", "key", "Escape"], check=True)


class Checks:
    """Failures noted as a test goes on, reported together at its end."""

    def __init__(self):
        self.failures = []

    def __call__(self, what, got, expected):
        if got != expected:
            self.failures.append("%s: got %r, expected %r" % (what, got, expected))
