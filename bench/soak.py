#!/usr/bin/python3
"""Soak: a compressed day of listening, and how the program's processes grow.

The program runs on the demo player (served on the build's origin) under a
private Xvfb and session bus, with a tray host and a Discord client on its
socket. The page makes the bridge calls of a day (100,000 by default:
presence for each track and position, clear_presence for pauses); the tray
toggles and skips; the window is hidden and shown again; the page reloads;
Discord quits and comes back. Every few seconds it samples RSS and PSS
(/proc/PID/smaps_rollup), open descriptors and threads of the UI, web and
network processes, and at the end prints, after a warm-up, each one's growth
per simulated hour and its peak.

Usage: bench/soak.py [--app BUILD/lumora] [--minutes 5] [--hours 16] [--calls 100000]
"""
from __future__ import annotations

import argparse
import json
import signal
import statistics
import sys
import threading
import time
from pathlib import Path

from harness import (ROOT, Desktop, Discord, Service, add_app_arguments, app_and_origin, port_lock, sample_tree,
                     tree_pss)

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from fakes.tray_host import TrayHost  # noqa: E402
from x11 import Screen  # noqa: E402

HERE = Path(__file__).resolve().parent
KINDS = ("ui", "web", "network")
TIMEOUT = 60
BATCH_MAX = 400


class Plan:
    """What the page does next: calls at the pace that spends the day's
    budget evenly, a reload when one is due, and the end."""

    def __init__(self, calls: int, seconds: float):
        self.calls, self.seconds = calls, seconds
        self.lock = threading.Lock()
        self.start = None
        self.done = 0
        self.handed = 0
        self.errors = 0
        self.loads = 0
        self.events = 0
        self.reload_due = False
        self.finished = False
        self.failure = None

    def task(self, report: dict) -> dict:
        with self.lock:
            if report.get("failed"):
                self.failure = report["failed"]
            if report.get("loaded"):
                self.loads += 1
                if not report.get("bridge"):
                    self.failure = "the page has no bridge"
                self.handed = self.done  # a reload drops the batch in flight
            self.done += report.get("calls", 0)
            self.errors += report.get("errors", 0)
            self.events += report.get("events", 0)
            if self.finished or self.start is None:
                return {"wait": 200}
            if self.reload_due:
                self.reload_due = False
                return {"reload": True}
            elapsed = time.monotonic() - self.start
            target = min(self.calls, int(self.calls * min(1.0, elapsed / self.seconds)) + 1)
            n = min(BATCH_MAX, target - self.done)
            if n <= 0:
                return {"wait": 100}
            self.handed = self.done + n
            return {"calls": n}


def page_route(demo: Path):
    page = (demo / "index.html").read_text().replace(
        "</body>", '<script src="/soak/driver.js"></script>\n</body>').encode()
    return lambda method, path, body: (200, "text/html; charset=utf-8", page)


def slope_per_hour(points: list[tuple[float, float]], hour_seconds: float) -> float:
    """Least-squares growth of (seconds, KiB) points, in MiB per simulated hour."""
    if len(points) < 3:
        return float("nan")
    xs, ys = zip(*points)
    mx, my = statistics.fmean(xs), statistics.fmean(ys)
    den = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in points) / den * hour_seconds / 1024 if den else 0.0


class Sampler(threading.Thread):
    def __init__(self, pid: int, every: float, t0: float):
        super().__init__(daemon=True)
        self.pid, self.every, self.t0 = pid, every, t0
        self.rows: list[tuple[float, list]] = []
        self.stop_event = threading.Event()

    def run(self):
        while not self.stop_event.is_set():
            self.rows.append((time.monotonic() - self.t0, sample_tree(self.pid)))
            self.stop_event.wait(self.every)


def thirds_max(values: list[int]) -> list[int]:
    """The largest value in the first and in the last third of a series."""
    third = max(1, len(values) // 3)
    return [max(values[:third]), max(values[-third:])]


def summarize(rows, warm: float, hour_seconds: float) -> dict:
    after = [(t, s) for t, s in rows if t >= warm]
    out = {}
    for kind in KINDS:
        series = [(t, [x for x in s if x.kind == kind]) for t, s in after]
        series = [(t, xs) for t, xs in series if xs]
        every = [(t, xs) for t, xs in rows if any(x.kind == kind for x in xs)]
        if not series:
            continue
        total = lambda xs, f: sum(getattr(x, f) for x in xs)  # noqa: E731
        out[kind] = {
            "rss_growth": slope_per_hour([(t, total(xs, "rss")) for t, xs in series], hour_seconds),
            "pss_growth": slope_per_hour([(t, total(xs, "pss")) for t, xs in series], hour_seconds),
            "rss_first": total(series[0][1], "rss"), "rss_last": total(series[-1][1], "rss"),
            "pss_first": total(series[0][1], "pss"), "pss_last": total(series[-1][1], "pss"),
            "rss_peak": max(sum(x.rss for x in s if x.kind == kind) for _, s in every),
            "pss_peak": max(sum(x.pss for x in s if x.kind == kind) for _, s in every),
            "fds": sorted({total(xs, "fds") for _, xs in series}),
            "threads": sorted({total(xs, "threads") for _, xs in series}),
            # Growth, not spread: the most in the first and in the last third after the warm-up.
            "fds_thirds": thirds_max([total(xs, "fds") for _, xs in series]),
            "threads_thirds": thirds_max([total(xs, "threads") for _, xs in series]),
            "pids": len({x.pid for _, xs in series for x in xs}),
            # CPU after the warm-up (a process that was replaced counts from its start).
            "cpu_s": total(series[-1][1], "cpu") - sum(x.cpu for x in series[0][1]
                                                       if x.pid in {y.pid for y in series[-1][1]}),
        }
    out["tree_pss_last"] = tree_pss(rows[-1][1]) if rows else 0
    out["tree_pss_peak"] = max(tree_pss(s) for _, s in rows) if rows else 0
    return out


def print_summary(summary: dict, args, plan: Plan, seconds: float, samples: int) -> None:
    print(f"\nsoak: {args.hours:g} simulated hours in {seconds:.0f} s, {plan.done} bridge calls "
          f"({plan.errors} rejected), {plan.loads} page loads, {samples} samples; "
          f"growth after a {args.warmup:g}-hour warm-up")
    print(f"{'':8} {'RSS MiB/h':>10} {'PSS MiB/h':>10} {'RSS peak':>9} {'PSS peak':>9} "
          f"{'PSS first→last':>16} {'fds':>10} {'threads':>10} {'CPU s':>7}")
    span = lambda v: f"{v[0]}" if len(v) == 1 else f"{v[0]}–{v[-1]}"  # noqa: E731
    for kind in KINDS:
        k = summary.get(kind)
        if not k:
            continue
        label = kind + (f" ×{k['pids']}" if k["pids"] > 1 else "")
        print(f"{label:8} {k['rss_growth']:10.2f} {k['pss_growth']:10.2f} {k['rss_peak'] / 1024:8.1f}M "
              f"{k['pss_peak'] / 1024:8.1f}M {k['pss_first'] / 1024:7.1f}→{k['pss_last'] / 1024:6.1f}M "
              f"{span(k['fds']):>10} {span(k['threads']):>10} {k['cpu_s']:7.1f}")
    print(f"whole tree PSS: {summary['tree_pss_last'] / 1024:.1f} MiB at the end, "
          f"{summary['tree_pss_peak'] / 1024:.1f} MiB peak")


def main() -> int:
    signal.signal(signal.SIGTERM, lambda *a: (_ for _ in ()).throw(KeyboardInterrupt()))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--minutes", type=float, default=5, help="real duration (default 5)")
    parser.add_argument("--hours", type=float, default=16, help="simulated hours of listening (default 16)")
    parser.add_argument("--calls", type=int, default=100_000, help="bridge calls in all (default 100,000)")
    parser.add_argument("--warmup", type=float, default=2, help="simulated hours left out of the growth")
    parser.add_argument("--sample", type=float, default=3, help="seconds between samples")
    parser.add_argument("--keep", action="store_true", help="keep the work folder (logs)")
    args = parser.parse_args()
    app_bin, origin = app_and_origin(parser, args)
    seconds = args.minutes * 60
    hour = seconds / args.hours

    plan = Plan(args.calls, seconds)
    service = Service(origin)
    service.folders = [ROOT / "demo"]
    service.routes["/"] = service.routes["/index.html"] = page_route(ROOT / "demo")
    driver = (HERE / "soak" / "driver.js").read_bytes()
    service.routes["/soak/driver.js"] = lambda m, p, b: (200, "application/javascript", driver)
    service.routes["/soak/task"] = lambda m, p, b: (200, "application/json",
                                                    json.dumps(plan.task(json.loads(b or b"{}"))).encode())
    with port_lock(service.port):
        return soak(args, app_bin, service, plan, seconds, hour)


def soak(args, app_bin: Path, service: Service, plan: Plan, seconds: float, hour: float) -> int:
    desktop = tray = discord = screen = sampler = None
    try:
        service.start()
        desktop = Desktop("lumora-soak-")
        tray = TrayHost(desktop.bus_address).start()
        sock = desktop.runtime / "discord-ipc-0"
        discord = Discord(sock).start()
        app = desktop.start_app(app_bin)
        item = tray.wait_for_item(TIMEOUT)
        if len(item.wait_for_labels(4, TIMEOUT)) < 4:
            raise RuntimeError(f"the tray menu is incomplete: {item.labels()}")
        open_label, toggle_label, next_label = "Abrir o Lumora", "Tocar / Pausar", "Próxima"
        screen = Screen(desktop.display)
        window = screen.wait_for_window("Lumora", TIMEOUT)
        deadline = time.monotonic() + TIMEOUT
        while plan.loads == 0 and time.monotonic() < deadline and app.alive():
            time.sleep(0.05)
        if plan.loads == 0:
            raise RuntimeError(f"the page did not load; stderr:\n{app.stderr()}")

        t0 = time.monotonic()
        with plan.lock:
            plan.start = t0
        sampler = Sampler(app.pid, args.sample, t0)
        sampler.start()
        # One simulated hour: (fraction of the hour, action).
        hour_plan = [
            (0.05, "toggle"), (0.15, "next"), (0.30, "next"), (0.40, "toggle"), (0.45, "toggle"),
            (0.50, "hide"), (0.75, "show"), (0.85, "next"), (0.92, "reload"),
        ]
        actions = sorted((h * hour + f * hour, a) for h in range(int(args.hours + 0.999)) for f, a in hour_plan)
        # Discord quits for a while every fifth hour.
        for h in range(3, int(args.hours), 5):
            actions += [(h * hour + 0.2 * hour, "discord-away"), (h * hour + 0.6 * hour, "discord-back")]
        actions.sort()
        clicks = 0
        for at, action in actions:
            while time.monotonic() - t0 < at:
                if not app.alive():
                    raise RuntimeError(f"the program ended (status {app.returncode}); stderr:\n{app.stderr()}")
                time.sleep(0.05)
            if plan.failure:
                raise RuntimeError(f"the page failed: {plan.failure}")
            if action == "toggle":
                item.click(toggle_label)
                clicks += 1
            elif action == "next":
                item.click(next_label)
                clicks += 1
            elif action == "hide":
                window.request_close()
                window.wait_viewable(False, TIMEOUT)
            elif action == "show":
                item.click(open_label)
                window.wait_viewable(True, TIMEOUT)
            elif action == "reload":
                with plan.lock:
                    plan.reload_due = True
            elif action == "discord-away":
                discord.stop()
            elif action == "discord-back":
                discord.start()
        # The rest of the budget, then the last samples.
        while time.monotonic() - t0 < seconds or plan.done < min(plan.calls, plan.handed):
            if not app.alive():
                raise RuntimeError(f"the program ended (status {app.returncode})")
            if time.monotonic() - t0 > seconds * 1.5 + 60:
                print(f"warning: the page fell behind ({plan.done} of {plan.calls} calls)", file=sys.stderr)
                break
            time.sleep(0.1)
        with plan.lock:
            plan.finished = True
        elapsed = time.monotonic() - t0
        sampler.stop_event.set()
        sampler.join()
        summary = summarize(sampler.rows, args.warmup * hour, hour)
        summary.update(seconds=elapsed, calls=plan.done, errors=plan.errors, loads=plan.loads, events=plan.events,
                       clicks=clicks,
                       frames=discord.frames, connections=discord.connections, hours=args.hours)
        print_summary(summary, args, plan, elapsed, len(sampler.rows))
        print(f"tray: {clicks} clicks, {plan.events} events seen by the page (one just before a reload may be lost)")
        print(f"Discord: {discord.connections} connections, {discord.frames} SET_ACTIVITY frames")
        if args.json:
            Path(args.json).write_text(json.dumps(summary))
        return 0
    finally:
        if sampler:
            sampler.stop_event.set()
        if screen:
            screen.close()
        if discord:
            discord.stop()
        if tray:
            tray.stop()
        if desktop:
            desktop.stop(keep=args.keep)
            if args.keep:
                print(f"logs: {desktop.work}")
        service.stop()


if __name__ == "__main__":
    sys.exit(main())
