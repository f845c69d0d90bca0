"""HTTP byte ranges (RFC 9110 §14): one range of a body of known size.

WebKit's media player asks for ranges and stops a track whose server
answers them with the whole body, so both the demo and the test service
answer them properly.
"""
from __future__ import annotations

import re
from typing import Optional, Tuple

_SPEC = re.compile(r"^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$", re.IGNORECASE)


class Unsatisfiable(ValueError):
    """The range lies past the end of the body: answer 416."""


def byte_range(header: Optional[str], size: int) -> Optional[Tuple[int, int]]:
    """The inclusive (first, last) byte the Range header asks for, or None for
    the whole body (no header, a form we don't serve such as several ranges,
    or nonsense, which the RFC says to ignore). Raises Unsatisfiable."""
    if not header:
        return None
    m = _SPEC.match(header)
    if not m or (not m.group(1) and not m.group(2)):
        return None
    first, last = m.group(1), m.group(2)
    if not first:  # a suffix: the last N bytes
        n = int(last)
        if n == 0 or size == 0:
            raise Unsatisfiable(header)
        return max(0, size - n), size - 1
    start = int(first)
    if last and int(last) < start:
        return None
    if start >= size:
        raise Unsatisfiable(header)
    end = int(last) if last else size - 1
    return start, min(end, size - 1)
