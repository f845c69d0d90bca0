#!/usr/bin/python3
"""Frame pacing: the demo's lyrics gliding for 20 s (bench/frames/), in the
program and in a bare WebKitGTK window with the engine's default
compositing policy and with the program's (hardware acceleration never),
taking turns, under one Xvfb. From the page's frame times: frames per
second, the 95th and 99th percentile interval, and long frames (more than
two display intervals).

Usage: bench/frames.py [--app build/test/lumora] [--rounds 3] [--json F]
"""
from __future__ import annotations

import argparse
import json
import statistics
import sys
import tempfile
import threading
from pathlib import Path

from harness import ROOT, Desktop, Service, add_app_arguments, app_and_origin, end_process, port_lock
from startup import build_bare

HERE = Path(__file__).resolve().parent
TIMEOUT = 90
DISPLAY_INTERVAL_MS = 1000 / 60


def percentile(values: list[float], p: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def figures(intervals: list[float]) -> dict:
    return {"fps": 1000 * len(intervals) / sum(intervals), "p95_ms": percentile(intervals, 95),
            "p99_ms": percentile(intervals, 99),
            "long_frames": sum(1 for i in intervals if i > 2 * DISPLAY_INTERVAL_MS), "frames": len(intervals)}


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    app_bin, origin = app_and_origin(parser, args)

    results: list[dict] = []
    arrived = threading.Event()

    def on_result(method: str, path: str, body: bytes):
        results.append(json.loads(body))
        arrived.set()
        return 204, "text/plain", b""

    service = Service(origin)
    service.folders += [HERE / "frames", ROOT / "demo"]
    service.routes["/result"] = on_result
    url = f"{origin}/"
    runs: dict[str, list[dict]] = {"lumora": [], "bare default": [], "bare never": []}
    with tempfile.TemporaryDirectory(prefix="lumora-frames-") as tmp, port_lock(service.port):
        bare = build_bare(Path(tmp))
        programs = {"lumora": [str(app_bin)], "bare default": [str(bare), url], "bare never": [str(bare), url, "never"]}
        service.start()
        desktop = Desktop("lumora-frames-")
        try:
            for r in range(args.rounds):
                order = list(programs) if r % 2 == 0 else list(reversed(programs))
                for name in order:
                    results.clear()
                    arrived.clear()
                    proc = desktop.start_app(Path(programs[name][0]), *programs[name][1:])
                    try:
                        if not arrived.wait(TIMEOUT):
                            raise RuntimeError(f"{name}: no frame times in {TIMEOUT} s; stderr:\n{proc.stderr()}")
                    finally:
                        end_process(proc.proc)
                    runs[name].append(figures(results[0]["intervals"]))
                    f = runs[name][-1]
                    print(f"round {r + 1} {name:13} {f['fps']:6.1f} fps  p95 {f['p95_ms']:6.2f} ms  "
                          f"p99 {f['p99_ms']:6.2f} ms  long {f['long_frames']:4d} of {f['frames']}", flush=True)
        finally:
            desktop.stop()
            service.stop()

    summary = {name: {key: statistics.median(f[key] for f in fs) for key in fs[0]} for name, fs in runs.items()}
    print("median of the rounds:")
    for name, f in summary.items():
        print(f"  {name:13} {f['fps']:6.1f} fps  p95 {f['p95_ms']:6.2f} ms  p99 {f['p99_ms']:6.2f} ms  "
              f"long {f['long_frames']:g}")
    if args.json:
        Path(args.json).write_text(json.dumps({"rounds": args.rounds, **summary}))
    return 0


if __name__ == "__main__":
    sys.exit(main())
