#!/usr/bin/python3
"""Runs bench_bridge_roundtrip under a private Xvfb and session bus and
prints the page bridge's round trip next to a bare custom-scheme POST.

    bench/bridge_roundtrip.py [--bin BUILD/bench/bench_bridge_roundtrip] [--runs 4000] [--batch 200]
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path


def start_xvfb():
    read, write = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        proc.kill()
        sys.exit("Xvfb did not start")
    return proc, f":{number}"


def start_bus(folder: Path):
    config = folder / "bus.conf"
    config.write_text(f"""<busconfig><type>session</type>
<listen>unix:path={folder}/bus</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/>
<allow eavesdrop="true"/><allow own="*"/></policy></busconfig>""")
    proc = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return proc, proc.stdout.readline().strip()


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", default=str(here.parent / "build/bench/bench_bridge_roundtrip"))
    parser.add_argument("--runs", type=int, default=4000, help="calls per round")
    parser.add_argument("--batch", type=int, default=200,
                        help="calls timed together (the page's clock ticks in milliseconds)")
    parser.add_argument("--json", help="write the medians and the ratio to this file")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="lumora-bench-rt-", dir="/tmp") as tmp:
        tmp = Path(tmp)
        (tmp / "runtime").mkdir(mode=0o700)
        xvfb, display = start_xvfb()
        bus, address = start_bus(tmp)
        try:
            env = {**os.environ, "DISPLAY": display, "DBUS_SESSION_BUS_ADDRESS": address,
                   "XDG_RUNTIME_DIR": str(tmp / "runtime"), "HOME": str(tmp), "NO_AT_BRIDGE": "1",
                   "GDK_BACKEND": "x11"}
            out = subprocess.run([args.bin, str(args.runs), str(args.batch)], env=env, capture_output=True, text=True,
                                 timeout=600)
        finally:
            for proc in (bus, xvfb):
                proc.terminate()
                proc.wait(timeout=10)
    if out.returncode != 0:
        sys.exit(f"bench failed ({out.returncode}): {out.stderr}")
    rounds = json.loads(out.stdout.strip().splitlines()[-1])
    print(f"{'':10} {'median ms':>10} {'p95 ms':>8} {'mean ms':>8}   "
          f"(per call, batches of {args.batch}; {args.runs} calls x 3 rounds each)")
    summary = {}
    labels = {"bare": "bare POST", "headers": "+ headers", "direct": "ipc by hand", "bridge": "bridge"}
    for label, name in labels.items():
        rs = [r for r in rounds if r["label"] == label]
        summary[label] = statistics.median(r["median"] for r in rs)
        print(f"{name:10} {summary[label]:10.3f} {statistics.median(r['p95'] for r in rs):8.3f} "
              f"{statistics.median(r['mean'] for r in rs):8.3f}")
    print(f"bridge overhead over the bare scheme: {summary['bridge'] - summary['bare']:.3f} ms per call "
          f"(the protocol's headers alone: {summary['headers'] - summary['bare']:.3f} ms; the handler: "
          f"{summary['direct'] - summary['headers']:.3f} ms; the page's call layer: "
          f"{summary['bridge'] - summary['direct']:.3f} ms)")
    # Each round's ratio, from the measures taken side by side in it: how stable the ratio is.
    by_round = {}
    for r in rounds:
        by_round.setdefault(r["round"], {})[r["label"]] = r["median"]
    per_round = [m["bridge"] / m["bare"] for m in by_round.values()]
    per_round_headers = [m["bridge"] / m["headers"] for m in by_round.values()]
    ratio = summary["bridge"] / summary["bare"]
    print(f"bridge / bare: x{ratio:.3f} (rounds: {', '.join(f'x{r:.3f}' for r in per_round)}); "
          f"bridge / bare with the same headers: x{summary['bridge'] / summary['headers']:.3f}")
    if args.json:
        Path(args.json).write_text(json.dumps({"runs": args.runs, "bare_ms": summary["bare"],
                                               "bridge_ms": summary["bridge"], "headers_ms": summary["headers"],
                                               "direct_ms": summary["direct"], "ratio": ratio,
                                               "round_ratios": per_round,
                                               "headers_ratio": summary["bridge"] / summary["headers"],
                                               "round_headers_ratios": per_round_headers}))


if __name__ == "__main__":
    main()
