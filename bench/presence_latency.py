#!/usr/bin/python3
"""Presence latency: from the page's invoke("presence", ...) to the
SET_ACTIVITY frame's bytes on the Discord client's socket.

The page and this script share the wall clock, which the page reads only to
the millisecond: so the page starts each call on a millisecond's edge (it
spins on Date.now() until the value changes), and the stamp it reports is
exact to a few microseconds. The socket side stamps each frame when recv()
returns it. Each measured call is made on an idle queue: the one before it
has gone out, and Discord's activity limit (5 updates in any 20 s) has room
for it, so the calls come in groups of five with a pause of one window
between groups. A second phase sends a burst of calls without waiting: the
program merges what waits, so Discord must see a part of them in the order
made, ending with the newest.

Usage: bench/presence_latency.py [--app BUILD/lumora] [--calls 15]
"""
from __future__ import annotations

import argparse
import json
import statistics
import sys
import threading
from pathlib import Path

from harness import Desktop, Discord, Service, add_app_arguments, app_and_origin, port_lock

TIMEOUT = 60
RATE_COUNT, RATE_WINDOW_MS = 5, 20_000  # the program keeps to Discord's activity limit

PAGE = """<!doctype html><meta charset="utf-8"><title>presence latency</title>
<script>
const CALLS = %(calls)d, WARM = %(warm)d, GAP = %(gap)d, BURST = %(burst)d;
const GROUP = %(group)d, WINDOW = %(window)d;
const bridge = window.__LUMORA_BRIDGE__;
const record = (title) => ({ playing: { title, artist: "Bench", cover: null, duration: 200, position: 0,
                                        playing: true } });
// Spins until the millisecond changes: the call starts on the edge.
function edge(after) {
  let t;
  do { t = Date.now(); } while (t <= after);
  return t;
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
async function run() {
  const stamps = [];
  let last = 0;
  for (let i = 0; i < WARM + CALLS; ++i) {
    // A fresh window of Discord's limit for each group of calls.
    if (i > 0 && i %% GROUP === 0) await pause(WINDOW + 500);
    last = edge(last + GAP - 1);
    const done = bridge.invoke("presence", record("Faixa " + i));
    stamps.push(last);
    await done;
    await pause(1);
  }
  await pause(WINDOW + 500);
  const calls = [];
  for (let i = 0; i < BURST; ++i) calls.push(bridge.invoke("presence", record("Rajada " + i)));
  await Promise.all(calls);
  return { stamps };
}
run().then((r) => fetch("/report", { method: "POST", body: JSON.stringify(r) }),
           (e) => fetch("/report", { method: "POST", body: JSON.stringify({ failed: String(e) }) }));
</script>"""


def percentile(sorted_values: list[float], p: float) -> float:
    return sorted_values[min(len(sorted_values) - 1, int(p * len(sorted_values)))]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    add_app_arguments(parser)
    parser.add_argument("--calls", type=int, default=15, help="measured calls, in groups of five a window apart")
    parser.add_argument("--gap", type=int, default=50,
                        help="milliseconds between calls of a group: time for the one before to go out")
    parser.add_argument("--burst", type=int, default=1000)
    args = parser.parse_args()
    app_bin, origin = app_and_origin(parser, args)
    warm = RATE_COUNT
    burst = args.burst

    arrivals: dict[str, int] = {}  # title -> time.time_ns() at recv
    order: list[str] = []
    cond = threading.Condition()

    def on_frame(payload: bytes, at: int) -> None:
        activity = (json.loads(payload).get("args") or {}).get("activity") or {}
        title = activity.get("details")
        with cond:
            if title:
                arrivals.setdefault(title, at)
                order.append(title)
            cond.notify_all()

    report: dict = {}

    def on_report(method, path, body):
        with cond:
            report.update(json.loads(body))
            cond.notify_all()
        return 204, "text/plain", b""

    service = Service(origin)
    page = (PAGE % {"calls": args.calls, "warm": warm, "gap": args.gap, "burst": burst, "group": RATE_COUNT,
                    "window": RATE_WINDOW_MS}).encode()
    service.routes["/"] = lambda m, p, b: (200, "text/html; charset=utf-8", page)
    service.routes["/report"] = on_report
    newest = f"Rajada {burst - 1}"
    groups = (warm + args.calls + RATE_COUNT - 1) // RATE_COUNT
    bound = TIMEOUT + (groups + 1) * (RATE_WINDOW_MS + 500) / 1000
    with port_lock(service.port):
        service.start()
        desktop = Desktop("lumora-presence-")
        discord = Discord(desktop.runtime / "discord-ipc-0", on_frame).start()
        try:
            app = desktop.start_app(app_bin)
            with cond:
                if not cond.wait_for(lambda: report and newest in arrivals or report.get("failed") or not app.alive(),
                                     bound):
                    raise RuntimeError(f"no {newest!r} after {len(order)} frames; stderr:\n{app.stderr()}")
            if report.get("failed") or not app.alive():
                raise RuntimeError(f"the page failed: {report.get('failed')}; stderr:\n{app.stderr()}")
        finally:
            discord.stop()
            desktop.stop()
            service.stop()

    stamps = report["stamps"]
    # A call that did not go out (merged into the next: the queue was not
    # idle after all) has no latency; the order check reports it.
    latencies = sorted((arrivals[f"Faixa {i}"] / 1e6 - stamps[i]) for i in range(warm, warm + args.calls)
                       if f"Faixa {i}" in arrivals)
    spaced = [t for t in order if t.startswith("Faixa ")]
    rush = [t for t in order if t.startswith("Rajada ")]
    rush_numbers = [int(t.split()[1]) for t in rush]
    # Every idle call goes out; of the burst, a part in the page's order,
    # ending with the newest.
    in_order = (spaced == [f"Faixa {i}" for i in range(warm + args.calls)]
                and rush_numbers == sorted(set(rush_numbers)) and rush[-1:] == [newest])
    figures = {"calls": args.calls, "median_ms": statistics.median(latencies),
               "p99_ms": percentile(latencies, 0.99), "max_ms": latencies[-1], "in_order": in_order,
               "burst": burst, "burst_sent": len(rush)}
    print(f"presence latency, page invoke → SET_ACTIVITY bytes on the socket, {args.calls} calls on an idle "
          f"queue, {args.gap} ms apart in groups of {RATE_COUNT} (after {warm} to warm up):")
    print(f"  median {figures['median_ms']:.3f} ms, p99 {figures['p99_ms']:.3f} ms, max {figures['max_ms']:.3f} ms")
    print(f"  order kept: {'yes' if in_order else 'NO'} ({len(spaced)} spaced calls; a burst of {burst}, "
          f"{len(rush)} sent, the newest last)")
    if args.json:
        Path(args.json).write_text(json.dumps(figures))
    return 0


if __name__ == "__main__":
    sys.exit(main())
