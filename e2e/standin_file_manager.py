"""A stand-in file manager for the window tests: one small window at the
given screen position whose whole area drags the URI given, as a folder
dragged out of a file manager does.

    python3 standin_file_manager.py URI X Y
"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

uri, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
window = Gtk.Window(title="stand-in file manager")
area = Gtk.EventBox()
area.add(Gtk.Label(label="folder"))
area.set_size_request(120, 60)
area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                     Gdk.DragAction.COPY)
area.connect("drag-data-get", lambda widget, context, data, info, time: data.set_uris([uri]))
window.add(area)
window.move(x, y)
window.connect("destroy", Gtk.main_quit)
window.show_all()
Gtk.main()
