"""Fake desktop launchers and the PATH the program runs with.

The program hands URLs to xdg-open, gio, gnome-open or kde-open. Tests need
to choose which of them exist, so the program's PATH holds only two private
folders: one with the chosen fakes, and one mirroring the system's programs
minus the real launchers (the program still runs real tools such as
update-desktop-database and xdg-mime).
"""
from __future__ import annotations

import json
import os
import shutil
import time
from pathlib import Path

LAUNCHERS = ("xdg-open", "gio", "gnome-open", "kde-open")

SYSTEM_PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

# Appends one JSON line per call; a single O_APPEND write keeps lines whole
# when launchers run at once.
_FAKE = """#!/usr/bin/python3
import json, os, sys
line = json.dumps({{"program": {name!r}, "args": sys.argv[1:], "pid": os.getpid(),
                   "ppid": os.getppid(), "sid": os.getsid(0),
                   "bus": os.environ.get("DBUS_SESSION_BUS_ADDRESS")}}) + "\\n"
fd = os.open({log!r}, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
os.write(fd, line.encode())
os.close(fd)
"""


def make_system_mirror(folder: Path, path: str = SYSTEM_PATH, hide=LAUNCHERS) -> Path:
    """Links every program on path into folder, except those named in hide."""
    folder.mkdir(parents=True, exist_ok=True)
    seen = set()
    for d in path.split(":"):
        try:
            entries = sorted(os.scandir(d), key=lambda e: e.name)
        except OSError:
            continue
        for entry in entries:
            if entry.name in hide or entry.name in seen:
                continue
            seen.add(entry.name)
            if os.access(entry.path, os.X_OK) and not entry.is_dir():
                os.symlink(entry.path, folder / entry.name)
    return folder


class FakeLaunchers:
    """The chosen fake launchers in folder, logging their calls to log."""

    def __init__(self, folder: Path, log: Path, present=LAUNCHERS):
        unknown = set(present) - set(LAUNCHERS)
        if unknown:
            raise ValueError(f"no fake for {sorted(unknown)}")
        self.folder = folder
        self.log = log
        self.present = tuple(present)
        folder.mkdir(parents=True, exist_ok=True)
        for name in self.present:
            script = folder / name
            script.write_text(_FAKE.format(name=name, log=str(log)))
            script.chmod(0o755)

    def calls(self) -> list[dict]:
        """Every call so far: {"program", "args", "pid", "ppid", "sid", "bus"}
        (bus: the session-bus address the program was given)."""
        try:
            text = self.log.read_text()
        except FileNotFoundError:
            return []
        return [json.loads(line) for line in text.splitlines() if line.strip()]

    def commands(self) -> list[list[str]]:
        """Every call as an argv: [program, *args]."""
        return [[c["program"], *c["args"]] for c in self.calls()]

    def wait_for(self, predicate, timeout: float = 30, what: str = "a launcher call"):
        """Waits until predicate(commands()) is truthy and returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = predicate(self.commands())
            if value:
                return value
            if time.monotonic() >= deadline:
                raise TimeoutError(f"no {what} within {timeout} s; calls: {self.commands()!r}")
            time.sleep(0.05)

    def wait_for_url(self, url: str, timeout: float = 30) -> list[str]:
        """Waits for a launcher call whose last argument is url; returns its argv."""
        return self.wait_for(lambda cmds: next((c for c in cmds if c[-1] == url), None),
                             timeout, f"launcher call for {url}")


def launchers_outside(path: str, fakes: Path) -> list[str]:
    """The launchers that path finds somewhere other than the fakes folder."""
    return [p for n in LAUNCHERS
            if (p := shutil.which(n, path=path)) and Path(p).parent != fakes]
