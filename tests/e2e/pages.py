"""Driving site/nav.html: a page that navigates on request and keeps saying
it is still there."""
from __future__ import annotations

import urllib.parse

from constants import TIMEOUT


def nav_page(*go: str, within: str | None = None, link: str | tuple[str, ...] = (),
             frame_link: str | None = None, gap_ms: int | None = None) -> str:
    """The nav.html address for service.home: navigate to each of go in turn,
    from the top frame or `within` "frame" / "src"; show links to click (the
    i-th fills rows 200 px high from the top left, 400 px wide), or a link in
    the embedded frame (window area 0,400 to 400,600)."""
    query = [("go", u) for u in go]
    if within:
        query.append(("in", within))
    for u in (link,) if isinstance(link, str) else link:
        query.append(("link", u))
    if frame_link:
        query.append(("flink", frame_link))
    if gap_ms is not None:
        query.append(("gap", str(gap_ms)))
    return "nav.html?" + urllib.parse.urlencode(query)


def loaded(service, role: str = "top") -> dict:
    return service.wait_for_record(TIMEOUT, event="loaded", role=role)


def still_there(service, document: dict, after: int) -> dict:
    """Waits for document (its "loaded" record) to report again after record
    number `after`, from the same address: proof it was not replaced."""
    def match(recs):
        return next((r for r in recs[after:] if r.get("event") == "alive"
                     and r.get("token") == document["token"]), None)
    alive = service.wait_for(match, TIMEOUT, what=f"{document['role']} document still alive")
    assert alive["href"] == document["href"]
    return alive


def loads_of(service, role: str = "top") -> list[dict]:
    return [r for r in service.records if r.get("event") == "loaded" and r.get("role") == role]
