"""What an app page shows, read and pressed through the accessibility tree
(AT-SPI) as a screen reader would: the embedded pages have no other way
out to a test. Needs the system's python3 with its GObject bindings
(python3-gi, gir1.2-atspi-2.0) and at-spi2-core.

SessionBus starts a private D-Bus session for the programs the test starts
afterwards and for the reader in this process; start it before either."""
import os
import subprocess

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


class SessionBus:
    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, text=True)
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()


def _children(node):
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield child


def _find(node, role, name=None):
    if node.get_role_name() == role and (name is None or node.get_name() == name):
        return node
    for child in _children(node):
        found = _find(child, role, name)
        if found is not None:
            return found
    return None


def _in_window(title, role, name=None):
    """The first node of that role (and name) in the window with that
    title; None while there is none, or while the program comes or goes."""
    try:
        for application in _children(Atspi.get_desktop(0)):
            for window in _children(application):
                if window.get_name() == title:
                    return _find(window, role, name)
    except GLib.Error:
        pass
    return None


def status_text(title):
    """The text of the page's status line ('role="status"'), or None."""
    node = _in_window(title, "status bar")
    if node is None:
        return None
    try:
        return Atspi.Text.get_text(node, 0, -1)
    except GLib.Error:
        return None


def press(title, button):
    """Presses the visible button with that label; False when there is none."""
    node = _in_window(title, "push button", button)
    if node is None:
        return False
    try:
        return Atspi.Action.do_action(node, 0)
    except GLib.Error:
        return False
