#!/usr/bin/python3
"""Start-up benchmark: the program against a bare WebKitGTK window.

For each run: the time from exec to the first paint of the page in the
window, the peak RSS of the UI process (wait4's ru_maxrss), and the PSS of
the whole tree (UI, web and network processes) once the page has painted
and settled. The two
programs run alternately, under one Xvfb and one private session bus, on
the same loopback page. First paint is seen from outside, the same way for
both: the pixel at the centre of the screen (where both centre their
window) turns the page's colour.

Usage: bench/startup.py [--app BUILD/lumora] [--runs 10]
The program must serve its origin on loopback (a test build); the port is
read from its build folder.
"""
from __future__ import annotations

import argparse
import http.server
import json
import os
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

from Xlib import X
from Xlib.display import Display

from harness import add_app_arguments, app_and_origin, port_lock, sample_tree, tree_pss

HERE = Path(__file__).resolve().parent
PAGE_RGB = (0xFF, 0x55, 0x00)
PAGE = (b"<!doctype html><html><head><meta charset='utf-8'><title>bench</title></head>"
        b"<body style='margin:0;background:#ff5500'><h1>start-up</h1></body></html>")
SCREEN = (1600, 1000)
TIMEOUT = 60


def build_bare(out_dir: Path) -> Path:
    source = HERE / "startup" / "bare.c"
    binary = out_dir / "startup-bare"
    if binary.exists() and binary.stat().st_mtime >= source.stat().st_mtime:
        return binary
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"],
                           check=True, capture_output=True, text=True).stdout.split()
    subprocess.run(["cc", "-O2", "-o", str(binary), str(source), *flags], check=True)
    return binary


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(PAGE)

    def log_message(self, *args):
        pass


def serve(port: int) -> http.server.ThreadingHTTPServer:
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def _read_line(fd: int, proc: subprocess.Popen, what: str) -> str:
    data = b""
    deadline = time.monotonic() + 30
    while not data.endswith(b"\n"):
        if proc.poll() is not None or time.monotonic() > deadline:
            raise RuntimeError(f"{what} did not start")
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            chunk = os.read(fd, 512)
            if not chunk:
                raise RuntimeError(f"{what} did not start")
            data += chunk
    return data.decode().splitlines()[0]


def _start_announcing(argv: list[str], log: Path, what: str) -> tuple[subprocess.Popen, str]:
    """Starts argv with {fd} replaced by a pipe on which it prints one line when ready."""
    r, w = os.pipe()
    try:
        proc = subprocess.Popen([a.replace("{fd}", str(w)) for a in argv], pass_fds=(w,),
                                stdout=subprocess.DEVNULL, stderr=open(log, "wb"), start_new_session=True)
        os.close(w)
        w = -1
        try:
            return proc, _read_line(r, proc, what)
        except BaseException:
            proc.kill()
            proc.wait()
            raise
    finally:
        os.close(r)
        if w >= 0:
            os.close(w)


def start_display(work: Path) -> tuple[subprocess.Popen, str]:
    xvfb, number = _start_announcing(["Xvfb", "-displayfd", "{fd}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                      "-nolisten", "tcp", "-noreset"], work / "xvfb.log", "Xvfb")
    return xvfb, f":{number}"


def start_bus(work: Path) -> tuple[subprocess.Popen, str]:
    config = work / "bus.conf"
    config.write_text(f"""<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:path={work}/runtime/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>""")
    return _start_announcing(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address={fd}"],
                             work / "dbus.log", "dbus-daemon")


def _group_alive(pgid: int) -> bool:
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat = Path(f"/proc/{entry}/stat").read_text()
            except OSError:
                continue
            fields = stat[stat.rindex(")") + 2:].split()
            if fields[0] != "Z" and int(fields[2]) == pgid:
                return True
    return False


def end_group(pgid: int) -> None:
    try:
        os.killpg(pgid, signal.SIGKILL)
    except ProcessLookupError:
        return
    deadline = time.monotonic() + 10
    while _group_alive(pgid) and time.monotonic() < deadline:
        time.sleep(0.02)


def one_run(argv: list[str], env: dict, display: Display, log: Path, settle: float) -> tuple[float, int, int]:
    """(seconds from exec to first paint, peak RSS of the UI process in KiB,
    PSS of the tree in KiB after settling)."""
    root = display.screen().root
    cx, cy = SCREEN[0] // 2, SCREEN[1] // 2
    fd = os.open(log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    actions = [(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0), (os.POSIX_SPAWN_DUP2, fd, 1),
               (os.POSIX_SPAWN_DUP2, fd, 2)]
    start = time.monotonic()
    pid = os.posix_spawn(argv[0], argv, env, file_actions=actions, setsid=True)
    os.close(fd)
    painted = None
    try:
        while time.monotonic() - start < TIMEOUT:
            raw = root.get_image(cx, cy, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
            if (raw[2], raw[1], raw[0]) == PAGE_RGB:
                painted = time.monotonic() - start
                break
            if os.waitpid(pid, os.WNOHANG)[0]:
                raise RuntimeError(f"{argv[0]} ended before painting; see {log}")
            time.sleep(0.004)
        if painted is None:
            raise RuntimeError(f"{argv[0]} painted nothing within {TIMEOUT} s; see {log}")
        time.sleep(settle)
        pss = tree_pss(sample_tree(pid))
        os.kill(pid, signal.SIGTERM)
        _, _, usage = os.wait4(pid, 0)
        return painted, usage.ru_maxrss, pss
    finally:
        end_group(pid)
        try:
            os.waitpid(pid, os.WNOHANG)
        except ChildProcessError:
            pass


def _interrupted(signum, frame):
    raise KeyboardInterrupt(f"signal {signum}")


def main() -> int:
    # Stopped from outside, still end everything this script started.
    signal.signal(signal.SIGTERM, _interrupted)
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--runs", type=int, default=10, help="runs of each program (at least 10)")
    parser.add_argument("--settle", type=float, default=1.0, help="seconds to keep running after first paint")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs)")
    parser.add_argument("--app-env", action="append", default=[], metavar="NAME=VALUE",
                        help="extra environment for the program only, e.g. "
                             "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 to measure it without its sandbox")
    args = parser.parse_args()
    app_env = dict(item.split("=", 1) for item in args.app_env)
    app, origin = app_and_origin(parser, args)
    runs = max(args.runs, 10)
    port = urllib.parse.urlsplit(origin).port or 80

    work = Path(tempfile.mkdtemp(prefix="lumora-bench-", dir="/tmp"))
    (work / "runtime").mkdir(mode=0o700)
    (work / "home").mkdir()
    bare = build_bare(work)
    started: list[subprocess.Popen] = []
    server = display = None
    programs = {"app": [str(app)], "bare": [str(bare), f"http://127.0.0.1:{port}/"]}
    results: dict[str, list[tuple[float, int, int]]] = {name: [] for name in programs}
    # The loopback port is the one the end-to-end tests use: wait for them.
    with port_lock(port):
        try:
            server = serve(port)
            xvfb, display_name = start_display(work)
            started.append(xvfb)
            bus, bus_address = start_bus(work)
            started.append(bus)
            display = Display(display_name)
            env = {
                "PATH": "/usr/local/bin:/usr/bin:/bin",
                "HOME": str(work / "home"),
                "XDG_RUNTIME_DIR": str(work / "runtime"),
                "DISPLAY": display_name,
                "DBUS_SESSION_BUS_ADDRESS": bus_address,
                "NO_AT_BRIDGE": "1",
                "GDK_BACKEND": "x11",
                "LANG": "C.UTF-8",
            }
            for name, argv in programs.items():  # warm the file cache; not counted
                one_run(argv, env | app_env if name == "app" else env, display, work / f"{name}-warmup.log",
                        args.settle)
            for i in range(runs):
                order = ["app", "bare"] if i % 2 == 0 else ["bare", "app"]
                for name in order:
                    paint, rss, pss = one_run(programs[name], env | app_env if name == "app" else env, display,
                                              work / f"{name}-{i}.log", args.settle)
                    results[name].append((paint, rss, pss))
                    print(f"run {i + 1:2} {name:4}: first paint {paint * 1000:7.1f} ms, "
                          f"peak RSS {rss / 1024:6.1f} MiB, tree PSS {pss / 1024:6.1f} MiB", flush=True)
        finally:
            if display:
                display.close()
            for proc in reversed(started):
                proc.terminate()
                proc.wait(10)
            if server:
                server.shutdown()
            if not args.keep:
                shutil.rmtree(work, ignore_errors=True)

    med = {name: [statistics.median(run[k] for run in r) for k in range(3)] for name, r in results.items()}
    print(f"\nmedians over {runs} runs each (tree PSS {args.settle:g} s after first paint)")
    for name, (paint, rss, pss) in med.items():
        print(f"  {name:4}: first paint {paint * 1000:7.1f} ms, peak RSS {rss / 1024:6.1f} MiB, "
              f"tree PSS {pss / 1024:6.1f} MiB")
    ratios = [a / b for a, b in zip(med["app"], med["bare"])]
    print(f"  app / bare: first paint x{ratios[0]:.3f}, peak RSS x{ratios[1]:.3f}, tree PSS x{ratios[2]:.3f}")
    if args.json:
        Path(args.json).write_text(json.dumps({
            "runs": runs, "app": dict(zip(("paint_s", "rss_kib", "pss_kib"), med["app"])),
            "bare": dict(zip(("paint_s", "rss_kib", "pss_kib"), med["bare"])),
            "paint_ratio": ratios[0], "rss_ratio": ratios[1], "pss_ratio": ratios[2]}))
    if args.keep:
        print(f"logs: {work}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
