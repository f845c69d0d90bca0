#!/usr/bin/python3
"""Hand-off and quit on the session bus.

1. A later launch: wall time from exec to exit of `lumora lumora://...` while
   the first instance runs, beside a bare `gdbus call` of the same method
   (its own exec, connection and call), each the median of --runs.
2. Quit with the bus daemon stopped: SIGTERM to a running first instance
   whose bus daemon is stopped (SIGSTOP), to its exit.

Usage: bench/handoff.py [--app BUILD/lumora] [--runs 20]
"""
from __future__ import annotations

import argparse
import json
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

from harness import Desktop, Service, add_app_arguments, app_and_origin, port_lock, wait_until

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "e2e"))
from single_instance_bus import BUS_NAME, INTERFACE, OBJECT_PATH, Bus  # noqa: E402

TIMEOUT = 60


def timed(argv: list[str], env: dict, cwd: Path) -> tuple[float, int]:
    start = time.perf_counter()
    done = subprocess.run(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=TIMEOUT)
    return time.perf_counter() - start, done.returncode


def running_first(desktop: Desktop, app_bin: Path):
    first = desktop.start_app(app_bin)
    bus = Bus(desktop.bus_address)
    try:
        wait_until(lambda: bus.owner_pid() == first.pid, TIMEOUT, "the first instance on the bus")
    finally:
        bus.close()
    return first


def hand_off_times(app_bin: Path, runs: int) -> dict:
    desktop = Desktop()
    try:
        first = running_first(desktop, app_bin)
        later, bare, statuses = [], [], set()
        gdbus = ["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", OBJECT_PATH,
                 "--method", f"{INTERFACE}.ExecuteCallback", "['lumora', 'lumora://auth?code=bare']", "/"]
        for i in range(runs):
            seconds, status = timed([str(app_bin), f"lumora://auth?code=bench{i}"], desktop.env, desktop.work)
            later.append(seconds)
            statuses.add(status)
            bare.append(timed(gdbus, desktop.env, desktop.work)[0])
        assert first.alive(), first.stderr()
        return {"later_ms": statistics.median(later) * 1000, "bare_ms": statistics.median(bare) * 1000,
                "statuses": sorted(statuses), "runs": runs}
    finally:
        desktop.stop()


def quit_with_stopped_bus(app_bin: Path) -> float:
    desktop = Desktop()
    try:
        first = running_first(desktop, app_bin)
        # The tray is the last thing the set-up step makes: then the program is fully up.
        tray = desktop.runtime
        wait_until(lambda: list(tray.glob("lumora-tray-*")), TIMEOUT, "the tray icon folder")
        bus_daemon = desktop._procs[1]
        bus_daemon.send_signal(signal.SIGSTOP)
        try:
            start = time.perf_counter()
            first.proc.send_signal(signal.SIGTERM)
            first.wait(TIMEOUT)
            return time.perf_counter() - start
        finally:
            bus_daemon.send_signal(signal.SIGCONT)
    finally:
        desktop.stop()


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    app_bin, origin = app_and_origin(parser, args)
    with port_lock(Service(origin).port):
        service = Service(origin).start()
        try:
            figures = hand_off_times(app_bin, args.runs)
            figures["quit_stopped_bus_ms"] = quit_with_stopped_bus(app_bin) * 1000
        finally:
            service.stop()
    print(f"later launch, exec to exit (median of {figures['runs']}): {figures['later_ms']:.0f} ms "
          f"(exit statuses {figures['statuses']}); bare gdbus call: {figures['bare_ms']:.0f} ms")
    print(f"SIGTERM with the bus daemon stopped, to exit: {figures['quit_stopped_bus_ms']:.0f} ms")
    if args.json:
        Path(args.json).write_text(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
