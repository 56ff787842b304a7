#!/usr/bin/python3
"""The demo: both stand-ins on 127.0.0.1, then kivo-host with each plug-in on
the scans in samples/ (every regular file there of a type the plug-ins send).
With a display of your own the windows are yours to click through; under Xvfb
the consent is automatic, the final messages are read, screenshotted and
closed, and the screenshots land in build/demo/. The exit status is 1 when
any run did not end in success, and the run and its message are named."""

import os
import pathlib
import signal
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
import kivo_e2e as e2e  # noqa: E402


def screenshot(path):
    subprocess.run(["import", "-window", "root", str(path)], capture_output=True)


# The types the plug-ins send, by the name's ending as they tell them.
SCAN_TYPES = (".pdf", ".jpg", ".jpeg", ".png", ".tif", ".tiff")
SUCCESS = "All the files uploaded successfully."


def scans(folder):
    """The scans to send: regular files of a type the plug-ins send, by name."""
    return sorted(p for p in folder.iterdir()
                  if p.suffix.lower() in SCAN_TYPES and p.is_file() and not p.is_symlink())


def run(build, demo, plugin, service, standin, files, headless):
    """One run; what went wrong with it, or None when it succeeded."""
    env = e2e.settings(build, **{service: standin})
    print("== %s: %s" % (plugin, " ".join(f.name for f in files)), flush=True)
    host = e2e.Host(build, plugin, files, env)
    if not headless:
        code = host.proc.wait()
        return None if code == 0 else "kivo-host exited with status %d" % code

    shots = set()

    def act(h, window):
        texts = e2e.labels(window)
        if "progress" not in shots and any(t.startswith("Uploading") for t in texts):
            shots.add("progress")
            screenshot(demo / ("%s-progress.png" % service))
        if e2e.message_of(window) is not None:
            screenshot(demo / ("%s-message.png" % service))
            e2e.dismiss_messages(h, window)

    code, _, err = host.watch(act, timeout=120)
    for text, icon in host.messages:
        print("message: %s" % text.replace("\n", " / "))
    if code != 0:
        print(err, file=sys.stderr)
    said = " / ".join(text.replace("\n", " / ") for text, _ in host.messages) or "no message"
    if code != 0 or not host.messages or not host.messages[-1][0].endswith(" : " + SUCCESS):
        return "kivo-host exited with status %d: %s" % (code, said)
    return None


def main():
    # SIGTERM unwinds like Ctrl-C, so the stand-ins are stopped either way.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    build = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    headless = os.environ.get("KIVO_DEMO_HEADLESS") == "1"
    demo = build / "demo"
    subprocess.run(["rm", "-rf", str(demo)], check=True)
    demo.mkdir(parents=True)
    samples = scans(ROOT / "samples")
    options = ["--auto-approve"] if headless else []
    failed = []
    with e2e.Standin(build, "evernote-standin", options, storage=str(demo / "evernote")) as evernote, \
         e2e.Standin(build, "box-standin", options, storage=str(demo / "box")) as box:
        print("evernote-standin on %s, box-standin on %s" % (evernote.host, box.host))
        for plugin, service, standin in (("KivoEvernotePlugin.dpo", "evernote", evernote),
                                         ("KivoBoxPlugin.dpo", "box", box)):
            why = run(build, demo, plugin, service, standin, samples, headless)
            if why:
                failed.append("%s run did not succeed: %s" % (plugin, why))

        print("\nWhere the files landed:")
        for note in sorted((demo / "evernote").glob("*/note.json")):
            for f in sorted(note.parent.iterdir()):
                if f.name not in ("note.json", "content.enml"):
                    print("  Evernote note %s: %s" % (note.parent.name, f.relative_to(build.parent)))
        for f in sorted((demo / "box" / "0").glob("*")):
            print("  Box root folder: %s" % f.relative_to(build.parent))
        shots = sorted(demo.glob("*.png"))
        if shots:
            print("\nScreenshots: " + ", ".join(str(s.relative_to(build.parent)) for s in shots))
    for why in failed:
        print("demo: the %s" % why, file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
