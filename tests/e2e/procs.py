"""Starting and reliably ending the processes a test runs.

Every process starts in a session of its own, so ending it can reach what it
started (WebKit's helper processes); whatever outlives SIGTERM is killed.
"""
from __future__ import annotations

import os
import select
import signal
import subprocess
import time
from pathlib import Path


# Killed with the test run even when it dies without tearing down (a timeout's
# SIGKILL): setpriv execs, so the pid and exit status stay the command's own.
DIE_WITH_PARENT = ["setpriv", "--pdeathsig", "KILL", "--"]


def _stat(pid: int) -> tuple[int, int, int] | None:
    """(ppid, pgid, sid) of pid, or None when it is gone or a zombie."""
    try:
        text = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    if fields[0] == "Z":
        return None
    return int(fields[1]), int(fields[2]), int(fields[3])


def zombie_children(pid: int) -> list[int]:
    """Children of pid that ended and were never waited for."""
    found = []
    for p in _all_pids():
        try:
            text = Path(f"/proc/{p}/stat").read_text()
        except OSError:
            continue
        fields = text[text.rindex(")") + 2:].split()
        if fields[0] == "Z" and int(fields[1]) == pid:
            found.append(p)
    return found


def _all_pids() -> list[int]:
    return [int(n) for n in os.listdir("/proc") if n.isdigit()]


def family(pid: int) -> set[int]:
    """Live processes descended from pid or sharing its session."""
    table = {p: s for p in _all_pids() if (s := _stat(p))}
    found = {p for p, (_, pgid, sid) in table.items() if sid == pid or pgid == pid}
    found.add(pid)
    grew = True
    while grew:
        grew = False
        for p, (ppid, _, _) in table.items():
            if ppid in found and p not in found:
                found.add(p)
                grew = True
    return {p for p in found if p in table}


def _signal_all(pids, sig) -> None:
    for p in pids:
        try:
            os.kill(p, sig)
        except ProcessLookupError:
            pass


def end_process(proc: subprocess.Popen, grace: float = 10) -> None:
    """SIGTERM to proc and everything it started, SIGKILL after grace seconds."""
    pids = family(proc.pid)
    _signal_all(pids, signal.SIGTERM)
    deadline = time.monotonic() + grace
    while time.monotonic() < deadline:
        proc.poll()
        pids = {p for p in pids if _stat(p)}
        if not pids:
            break
        time.sleep(0.02)
    # What outlived SIGTERM, and anything started meanwhile.
    pids |= family(proc.pid)
    _signal_all(pids, signal.SIGKILL)
    try:
        proc.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        pass
    deadline = time.monotonic() + grace
    while any(_stat(p) for p in pids) and time.monotonic() < deadline:
        time.sleep(0.02)


def _read_fd_line(fd: int, timeout: float, what: str, proc: subprocess.Popen) -> str:
    """Reads one line a child writes to fd (how Xvfb and dbus say they are ready)."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or proc.poll() is not None:
            raise RuntimeError(f"{what} did not start (exit status {proc.poll()})")
        ready, _, _ = select.select([fd], [], [], min(left, 0.2))
        if ready:
            chunk = os.read(fd, 256)
            if not chunk and proc.poll() is not None:
                raise RuntimeError(f"{what} did not start (exit status {proc.poll()})")
            data += chunk
    return data.decode().strip()


def _start_reporting(argv_for_fd, log: Path, timeout: float, what: str):
    """Starts a server that writes one line to a given fd once it is ready;
    returns (process, that line)."""
    r, w = os.pipe()
    proc = None
    try:
        with open(log, "wb") as out:
            proc = subprocess.Popen([*DIE_WITH_PARENT, *argv_for_fd(w)], pass_fds=(w,),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                    start_new_session=True)
        os.close(w)
        w = -1
        return proc, _read_fd_line(r, timeout, what, proc)
    except BaseException:
        if w >= 0:
            os.close(w)
        if proc is not None:
            end_process(proc)
        raise
    finally:
        os.close(r)


def start_xvfb(log: Path, size: str = "1920x1080x24", timeout: float = 30):
    """Starts Xvfb on a free display; returns (process, ":N")."""
    proc, number = _start_reporting(
        lambda fd: ["Xvfb", "-displayfd", str(fd), "-screen", "0", size, "-nolisten", "tcp", "-noreset"],
        log, timeout, "Xvfb")
    return proc, f":{number}"


# A session bus with nothing to activate: no stray services outlive the test.
_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def start_dbus(socket: Path, config: Path, log: Path, timeout: float = 30):
    """Starts a private session bus listening on socket; returns (process, address)."""
    config.write_text(_BUS_CONFIG.format(socket=socket))
    return _start_reporting(
        lambda fd: ["dbus-daemon", f"--config-file={config}", "--nofork", f"--print-address={fd}"],
        log, timeout, "dbus-daemon")


def said_on_stderr(text: str) -> list[str]:
    """The lines of a program's standard error, less what the test session
    alone causes: it has no accessibility bus, which WebKit's sandboxed web
    process looks for and says so (a desktop session has one). WebKitGTK
    2.50 (Debian 12) names the process; 2.54 (Debian 13) says it before it
    has a name, as pid 2 of its sandbox's pid namespace."""
    def environmental(line: str) -> bool:
        web_process = "(WebKitWebProcess:" in line or line.startswith("** (process:2): ")
        return web_process and "Can't connect to a11y bus" in line
    return [line for line in text.splitlines() if line.strip() and not environmental(line)]


class AppProcess:
    """One run of the program, its output captured to files."""

    def __init__(self, argv: list[str], env: dict, workdir: Path, name: str = "app"):
        self.argv = argv
        self.env = env
        self.stdout_path = workdir / f"{name}.stdout"
        self.stderr_path = workdir / f"{name}.stderr"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([*DIE_WITH_PARENT, *argv], env=env, cwd=workdir, stdin=subprocess.DEVNULL,
                                         stdout=out, stderr=err, start_new_session=True)
        self.pid = self.proc.pid

    def alive(self) -> bool:
        return self.proc.poll() is None

    @property
    def returncode(self) -> int | None:
        return self.proc.poll()

    def wait(self, timeout: float = 30) -> int:
        """Waits for the program to end by itself; returns its status."""
        return self.proc.wait(timeout=timeout)

    def stdout(self) -> str:
        return self.stdout_path.read_text(errors="replace")

    def stderr(self) -> str:
        return self.stderr_path.read_text(errors="replace")

    def stop(self, grace: float = 10) -> None:
        end_process(self.proc, grace)
