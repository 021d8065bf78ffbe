#!/usr/bin/python3
"""Walks an accessible tree over the AT-SPI bus in one process and prints one line per object:
DEPTH|ROLE|NAME|BUS_NAME|PATH, NAME as gdbus prints a string. The web page's own tree is left out.
An object that goes while it is walked ends its branch, not the walk.
  atspi_walk.py BUS_ADDRESS BUS_NAME PATH [DEPTH]"""
import sys

from gi.repository import Gio, GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"


def main():
    address, app, path = sys.argv[1:4]
    depth = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    bus = Gio.DBusConnection.new_for_address_sync(
        address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None,
        None,
    )

    def call(name, where, method, args=None):
        return bus.call_sync(name, where, ACCESSIBLE, method, args, None, Gio.DBusCallFlags.NONE, 5000, None)

    def get(name, where, prop):
        reply = bus.call_sync(name, where, "org.freedesktop.DBus.Properties", "Get",
                              GLib.Variant("(ss)", (ACCESSIBLE, prop)), None, Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]

    out = []

    def walk(name, where, level):
        try:
            role = call(name, where, "GetRoleName").unpack()[0]
            text = GLib.Variant("s", get(name, where, "Name")).print_(False)
            count = get(name, where, "ChildCount")
        except GLib.Error:
            return
        out.append(f"{level}|{role}|{text}|{name}|{where}")
        if role in ("document web", "web document"):
            return
        for i in range(count):
            try:
                child_name, child_path = call(name, where, "GetChildAtIndex", GLib.Variant("(i)", (i,))).unpack()[0]
            except GLib.Error:
                continue
            walk(child_name, child_path, level + 1)

    walk(app, path, depth)
    print("\n".join(out))


main()
