"""A window at the top left of the screen, 200 px square, that offers one
URI to drag (as text/uri-list), as a file manager offers a file. Run as a
program: drag_source_window.py URI; prints "ready" once the window is mapped,
"action N" whenever the window under a drag answers what it would do with a
drop (GdkDragAction, 0: nothing: a release then drops nothing), "failed N"
when a drag was not dropped (GtkDragResult), and "ended" once a drag from it
has ended, dropped or not."""
import sys
from pathlib import PurePosixPath

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uri = sys.argv[1]
window = Gtk.Window(title="drag source")
window.move(0, 0)
window.set_default_size(200, 200)
area = Gtk.EventBox()
area.add(Gtk.Label(label=PurePosixPath(uri).name))
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
area.drag_source_add_uri_targets()
area.connect("drag-data-get", lambda w, ctx, data, info, time: data.set_uris([uri]))
area.connect("drag-begin", lambda w, ctx: ctx.connect(
    "action-changed", lambda c, action: print("action", int(action), flush=True)))
area.connect("drag-failed", lambda w, ctx, result: print("failed", int(result), flush=True))
area.connect("drag-end", lambda *a: print("ended", flush=True))
window.add(area)
window.connect("map-event", lambda *a: print("ready", flush=True))
window.show_all()
Gtk.main()
