#!/usr/bin/python3
"""Runs a command as a child subreaper and reports every process that ended
under it: the command itself and whatever it started and left behind (a
process orphaned by the command's exit comes back to us, so nothing it
started and did not reap goes unseen).

Usage: subreaper.py REPORT_JSON COMMAND [ARG...]; the exit status is the
command's. The report is {"status": ..., "others": [names of the rest]}.
"""
from __future__ import annotations

import ctypes
import json
import os
import sys

PR_SET_CHILD_SUBREAPER = 36


def main() -> int:
    report, argv = sys.argv[1], sys.argv[2:]
    if ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")
    pid = os.fork()
    if pid == 0:
        try:
            os.execv(argv[0], argv)
        finally:
            os._exit(127)
    status, others = None, []
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
        except ChildProcessError:
            break
        try:
            with open(f"/proc/{info.si_pid}/comm") as f:
                name = f.read().strip()
        except OSError:
            name = "?"
        _, raw = os.waitpid(info.si_pid, 0)
        if info.si_pid == pid:
            status = os.waitstatus_to_exitcode(raw)
        else:
            others.append(name)
    with open(report, "w") as f:
        json.dump({"status": status, "others": others}, f)
    return status if status is not None and status >= 0 else 128 - (status or 0)


if __name__ == "__main__":
    sys.exit(main())
