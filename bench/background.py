#!/usr/bin/python3
"""Background playback: the demo plays with the window shown, then hidden to
the tray, then shown again and minimised (a small window manager unmaps it,
as a real one does); per process (UI, web, network) the CPU time per
minute, the context switches per second (every thread's, from /proc) and
RSS / PSS at the end of each phase. Goals: hidden costs at most a quarter
of the shown CPU and no more memory.

Usage: bench/background.py [--app build/test/lumora] [--minutes 2] [--json F]
"""
from __future__ import annotations

import argparse
import json
import sys
import time
from pathlib import Path

from harness import ROOT, Desktop, Service, add_app_arguments, app_and_origin, port_lock, sample_tree

sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from fakes.tray_host import TrayHost  # noqa: E402
from fakes.wm import FakeWm  # noqa: E402
from x11 import Screen  # noqa: E402

TIMEOUT = 60
KINDS = ("ui", "web", "network")


def switches(pid: int) -> dict[int, int]:
    """Voluntary and involuntary context switches of each thread of pid."""
    out = {}
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            status = (task / "status").read_text()
        except OSError:
            continue
        out[int(task.name)] = sum(int(line.split()[1]) for line in status.splitlines()
                                  if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")))
    return out


def snapshot(ui_pid: int) -> dict[str, dict]:
    out: dict[str, dict] = {}
    for s in sample_tree(ui_pid):
        if s.kind in KINDS:
            out[s.kind] = {"cpu": s.cpu, "switches": switches(s.pid), "rss": s.rss, "pss": s.pss}
    return out


def switched(before: dict[int, int], after: dict[int, int]) -> int:
    """Switches between two snapshots; a thread that ended in between is not counted."""
    return sum(n - before.get(tid, 0) for tid, n in after.items())


def phase(ui_pid: int, seconds: float, settle: float) -> dict[str, dict]:
    """What each process spent over `seconds`, after `settle` seconds of calm."""
    time.sleep(settle)
    before, t0 = snapshot(ui_pid), time.monotonic()
    time.sleep(seconds)
    after, elapsed = snapshot(ui_pid), time.monotonic() - t0
    return {kind: {"cpu_s_per_min": (after[kind]["cpu"] - before[kind]["cpu"]) * 60 / elapsed,
                   "switches_per_s": switched(before[kind]["switches"], after[kind]["switches"]) / elapsed,
                   "rss_kib": after[kind]["rss"], "pss_kib": after[kind]["pss"]}
            for kind in KINDS if kind in before and kind in after}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--minutes", type=float, default=2, help="length of each phase")
    parser.add_argument("--settle", type=float, default=10, help="seconds before each phase is measured")
    args = parser.parse_args()
    app_bin, origin = app_and_origin(parser, args)

    service = Service(origin)
    service.folders.append(ROOT / "demo")
    desktop = tray = screen = wm = None
    with port_lock(service.port):
        try:
            service.start()
            desktop = Desktop("lumora-background-")
            tray = TrayHost(desktop.bus_address).start()
            app = desktop.start_app(app_bin)
            item = tray.wait_for_item(TIMEOUT)
            if len(item.wait_for_labels(4, TIMEOUT)) < 4:
                raise RuntimeError(f"the tray menu is incomplete: {item.labels()}")
            screen = Screen(desktop.display)
            wm = FakeWm(desktop.display)
            window = screen.wait_for_window("Lumora", TIMEOUT)
            time.sleep(3)  # the demo page settles after its first paint
            item.click("Tocar / Pausar")
            seconds = args.minutes * 60
            shown = phase(app.pid, seconds, args.settle)
            window.request_close()
            window.wait_viewable(False, TIMEOUT)
            hidden = phase(app.pid, seconds, args.settle)
            item.click("Abrir o Lumora")
            window.wait_viewable(True, TIMEOUT)
            wm.minimise(window.id)
            window.wait_viewable(False, TIMEOUT)
            minimised = phase(app.pid, seconds, args.settle)
            if not app.alive():
                raise RuntimeError(f"the program ended; stderr:\n{app.stderr()}")
        finally:
            if wm:
                wm.stop()
            if screen:
                screen.close()
            if tray:
                tray.stop()
            if desktop:
                desktop.stop()
            service.stop()

    total = lambda figures, key: sum(p[key] for p in figures.values())  # noqa: E731
    ratio = lambda figures, key: total(figures, key) / max(total(shown, key), 1e-9)  # noqa: E731
    summary = {"minutes": args.minutes, "shown": shown, "hidden": hidden, "minimised": minimised,
               "cpu_ratio": ratio(hidden, "cpu_s_per_min"), "pss_ratio": ratio(hidden, "pss_kib"),
               "minimised_cpu_ratio": ratio(minimised, "cpu_s_per_min"),
               "minimised_pss_ratio": ratio(minimised, "pss_kib")}
    print(f"{'':8} {'CPU s/min':>28} {'switches/s':>28} {'RSS MiB':>28} {'PSS MiB':>28}")
    print(f"{'':8} " + " ".join(f"{'shown → hidden → minimised':>28}" for _ in range(4)))
    for kind in KINDS:
        cells = [" → ".join(f"{p.get(kind, {}).get(k, 0) / d:.2f}" for p in (shown, hidden, minimised))
                 for k, d in (("cpu_s_per_min", 1), ("switches_per_s", 1), ("rss_kib", 1024), ("pss_kib", 1024))]
        print(f"{kind:8} " + " ".join(f"{c:>28}" for c in cells))
    print(f"hidden / shown: CPU x{summary['cpu_ratio']:.3f}, PSS x{summary['pss_ratio']:.3f}; "
          f"minimised / shown: CPU x{summary['minimised_cpu_ratio']:.3f}, PSS x{summary['minimised_pss_ratio']:.3f}")
    if args.json:
        Path(args.json).write_text(json.dumps(summary))
    return 0


if __name__ == "__main__":
    sys.exit(main())
