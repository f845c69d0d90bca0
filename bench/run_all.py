#!/usr/bin/python3
"""`make bench`: start-up (with the web sandbox, then without it), bridge
round trip, presence latency, the hand-off, frame pacing, background
playback and (with --soak) the soak, one after another, then one table of
figures and ratios against the goals.
Benchmarks report; the exit status is 0 unless one could not run at all.

Usage: bench/run_all.py [--build build/test] [--soak] [--soak-minutes 5]
"""
from __future__ import annotations

import argparse
import json
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent


def run(name: str, argv: list[str], out: Path) -> dict | None:
    print(f"\n=== {name}: {' '.join(argv)}", flush=True)
    done = subprocess.run([sys.executable, *argv, "--json", str(out)], cwd=HERE.parent)
    if done.returncode != 0 or not out.exists():
        print(f"=== {name} failed (status {done.returncode})", flush=True)
        return None
    return json.loads(out.read_text())


def mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MiB"


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/test")
    parser.add_argument("--runs", type=int, default=10, help="start-up runs of each program")
    parser.add_argument("--bridge-calls", type=int, default=4000, help="bridge calls per round")
    parser.add_argument("--background-minutes", type=float, default=2, help="each phase of background playback")
    parser.add_argument("--soak", action="store_true")
    parser.add_argument("--soak-minutes", type=float, default=5)
    args = parser.parse_args()
    build = Path(args.build).resolve()
    app = build / "lumora"
    rows: list[tuple[str, str, str, str]] = []  # (benchmark, figure, value, goal and verdict)

    def verdict(ok: bool, goal: str) -> str:
        return f"{goal}: {'met' if ok else 'NOT met'}"

    with tempfile.TemporaryDirectory(prefix="lumora-bench-all-") as tmp:
        tmp = Path(tmp)
        start = run("start-up", [str(HERE / "startup.py"), "--app", str(app), "--runs", str(args.runs)],
                    tmp / "startup.json")
        # The same start-up with the web process unsandboxed, as the bare window runs it: the sandbox's cost.
        unsandboxed = run("start-up without the sandbox",
                          [str(HERE / "startup.py"), "--app", str(app), "--runs", str(args.runs),
                           "--app-env", "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1"], tmp / "startup-nosandbox.json")
        bridge = run("bridge", [str(HERE / "bridge_roundtrip.py"), "--bin",
                                str(build / "bench" / "bench_bridge_roundtrip"), "--runs", str(args.bridge_calls)],
                     tmp / "bridge.json")
        presence = run("presence latency", [str(HERE / "presence_latency.py"), "--app", str(app)],
                       tmp / "presence.json")
        hand_off = run("hand-off", [str(HERE / "handoff.py"), "--app", str(app)], tmp / "handoff.json")
        frames = run("frame pacing", [str(HERE / "frames.py"), "--app", str(app)], tmp / "frames.json")
        background = run("background playback", [str(HERE / "background.py"), "--app", str(app),
                                                 "--minutes", str(args.background_minutes)], tmp / "background.json")
        soak = None
        if args.soak:
            soak = run("soak", [str(HERE / "soak.py"), "--app", str(app), "--minutes", str(args.soak_minutes)],
                       tmp / "soak.json")

    if start:
        a, b = start["app"], start["bare"]
        rows += [
            ("start-up", "first paint (median), web process sandboxed",
             f"{a['paint_s'] * 1000:.0f} ms vs bare {b['paint_s'] * 1000:.0f} ms",
             f"x{start['paint_ratio']:.3f}  " + verdict(start["paint_ratio"] <= 1.03, "≤ 1.0 × bare within noise")),
            ("start-up", "UI peak RSS", f"{mib(a['rss_kib'])} vs bare {mib(b['rss_kib'])}",
             f"x{start['rss_ratio']:.3f}"),
            ("start-up", "tree PSS after first paint", f"{mib(a['pss_kib'])} vs bare {mib(b['pss_kib'])}",
             f"x{start['pss_ratio']:.3f}  " + verdict(start["pss_ratio"] <= 0.85, "≤ 0.85 × bare")),
        ]
    if unsandboxed:
        a, b = unsandboxed["app"], unsandboxed["bare"]
        rows.append(("start-up", "first paint, web process not sandboxed",
                     f"{a['paint_s'] * 1000:.0f} ms vs bare {b['paint_s'] * 1000:.0f} ms",
                     f"x{unsandboxed['paint_ratio']:.3f}, tree PSS x{unsandboxed['pss_ratio']:.3f}"))
    if bridge:
        # Judged against the same POST with the protocol's headers, the floor the
        # shell can reach; over the bare POST it is shown, not judged.
        rounds = ", ".join(f"x{r:.3f}" for r in bridge["round_headers_ratios"])
        # A ratio counts only when the rounds agree to ±0.03.
        spread = max(bridge["round_headers_ratios"]) - min(bridge["round_headers_ratios"])
        judged = (verdict(bridge["headers_ratio"] <= 1.15, "guard ≤ 1.15 × same-headers POST") if spread <= 0.06
                  else f"guard ≤ 1.15 × same-headers POST: not judged, rounds spread {spread:.2f} (> ±0.03)")
        rows.append(("bridge", f"round trip (median, {bridge['runs']} calls × 3 rounds)",
                     f"{bridge['bridge_ms']:.3f} ms vs same-headers POST {bridge['headers_ms']:.3f} ms, "
                     f"bare POST {bridge['bare_ms']:.3f} ms (x{bridge['ratio']:.3f}), "
                     f"ipc by hand {bridge['direct_ms']:.3f} ms",
                     f"x{bridge['headers_ratio']:.3f} ({rounds})  " + judged))
    if presence:
        rows += [
            ("presence", f"invoke → SET_ACTIVITY bytes ({presence['calls']} calls)",
             f"median {presence['median_ms']:.3f} ms, p99 {presence['p99_ms']:.3f} ms",
             verdict(presence["median_ms"] <= 1.0, "median ≤ 1 ms")),
            ("presence", f"order ({presence['calls']} spaced + a burst of {presence['burst']})",
             "kept" if presence["in_order"] else "BROKEN", verdict(presence["in_order"], "kept")),
        ]
    if hand_off:
        rows += [
            ("hand-off", f"later launch, exec to exit (median of {hand_off['runs']})",
             f"{hand_off['later_ms']:.0f} ms vs bare gdbus call {hand_off['bare_ms']:.0f} ms",
             f"x{hand_off['later_ms'] / hand_off['bare_ms']:.1f}"),
            ("hand-off", "SIGTERM with the bus daemon stopped, to exit", f"{hand_off['quit_stopped_bus_ms']:.0f} ms",
             verdict(hand_off["quit_stopped_bus_ms"] < 3000, "about the 1 s release bound")),
        ]
    if frames:
        lum, default, never = frames["lumora"], frames["bare default"], frames["bare never"]
        for name, f in (("Lumora (acceleration never)", lum), ("bare, engine default", default),
                        ("bare, acceleration never", never)):
            rows.append(("frames", f"lyrics gliding, {name} (median of {frames['rounds']})",
                         f"{f['fps']:.1f} fps, p95 {f['p95_ms']:.1f} ms, p99 {f['p99_ms']:.1f} ms, "
                         f"{f['long_frames']:g} long", ""))
        ok = lum["p95_ms"] <= default["p95_ms"] and lum["long_frames"] <= default["long_frames"]
        rows.append(("frames", "Lumora vs bare default: p95, long frames",
                     f"{lum['p95_ms']:.1f} vs {default['p95_ms']:.1f} ms, {lum['long_frames']:g} vs "
                     f"{default['long_frames']:g}",
                     f"x{lum['p95_ms'] / default['p95_ms']:.3f}  " + verdict(ok, "no worse than bare default")))
    if background:
        phases = [background[p] for p in ("shown", "hidden", "minimised")]
        cell = lambda key, d=1: ", ".join(  # noqa: E731
            f"{k} " + " → ".join(f"{p.get(k, {}).get(key, 0) / d:.2f}" for p in phases)
            for k in ("ui", "web", "network"))
        b = background
        rows += [
            ("background", f"CPU s/min, shown → hidden → minimised ({b['minutes']:g} min each)",
             cell("cpu_s_per_min"), f"hidden x{b['cpu_ratio']:.3f}, minimised x{b['minimised_cpu_ratio']:.3f}  "
             + verdict(max(b["cpu_ratio"], b["minimised_cpu_ratio"]) <= 0.25, "≤ 0.25 × shown")),
            ("background", "context switches/s, shown → hidden → minimised", cell("switches_per_s"), ""),
            ("background", "RSS MiB, shown → hidden → minimised", cell("rss_kib", 1024), ""),
            ("background", "PSS MiB, shown → hidden → minimised", cell("pss_kib", 1024),
             f"hidden x{b['pss_ratio']:.3f}, minimised x{b['minimised_pss_ratio']:.3f}  "
             + verdict(max(b["pss_ratio"], b["minimised_pss_ratio"]) <= 1.0, "≤ 1.0 × shown")),
        ]
    if soak:
        ui, web, net = soak.get("ui", {}), soak.get("web", {}), soak.get("network", {})
        # Flat: the last third after the warm-up reaches no higher than the first
        # (GLib's worker pool and the Discord socket come and go within a range).
        flat = lambda v: v[1] <= v[0]  # noqa: E731
        span = lambda v: str(v[0]) if len(v) == 1 else f"{v[0]}–{v[-1]}"  # noqa: E731
        rows += [
            ("soak", f"{soak['hours']:g} h in {soak['seconds']:.0f} s, {soak['calls']} calls",
             f"{soak['loads']} page loads, {soak['connections']} Discord connections", ""),
            ("soak", "UI growth per simulated hour", f"RSS {ui['rss_growth']:.2f}, PSS {ui['pss_growth']:.2f} MiB",
             verdict(ui["pss_growth"] < 1 and ui["rss_growth"] < 1, "< 1 MiB/h")),
            ("soak", "UI fds / threads", f"{span(ui['fds'])} / {span(ui['threads'])}; most in the first → last "
                                         f"third: fds {ui['fds_thirds'][0]} → {ui['fds_thirds'][1]}, threads "
                                         f"{ui['threads_thirds'][0]} → {ui['threads_thirds'][1]}",
             verdict(flat(ui["fds_thirds"]) and flat(ui["threads_thirds"]), "flat (no higher at the end)")),
            ("soak", "web growth per simulated hour", f"RSS {web.get('rss_growth', 0):.2f}, "
                                                      f"PSS {web.get('pss_growth', 0):.2f} MiB",
             f"peak PSS {mib(web.get('pss_peak', 0))}"),
            ("soak", "network growth per simulated hour", f"RSS {net.get('rss_growth', 0):.2f}, "
                                                          f"PSS {net.get('pss_growth', 0):.2f} MiB",
             f"peak PSS {mib(net.get('pss_peak', 0))}"),
        ]
        if start:
            ratio = soak["tree_pss_last"] / start["bare"]["pss_kib"]
            rows.append(("soak", "tree PSS after the soak", f"{mib(soak['tree_pss_last'])} vs bare "
                                                            f"{mib(start['bare']['pss_kib'])}",
                         f"x{ratio:.3f}  " + verdict(ratio <= 0.85, "≤ 0.85 × bare")))

    print("\n| benchmark | figure | measured | ratio, goal |\n|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    missing = [n for n, r in (("start-up", start), ("bridge", bridge), ("presence", presence), ("hand-off", hand_off),
                              ("frame pacing", frames), ("background playback", background)) if r is None]
    if args.soak and soak is None:
        missing.append("soak")
    if missing:
        print(f"\nnot run: {', '.join(missing)}")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
