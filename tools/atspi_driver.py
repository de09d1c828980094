"""Works a program's windows from outside through the accessibility bus, as
a screen reader reads them and a student's mouse clicks them: shared by the
guide's pictures (tools/guide/drive.py) and the readout test
(tests/accessibility/readout.py).

    session = atspi_driver.start_session()   # before the program starts
    ...
    session.stop()

start_session gives this process and the programs it starts a private
session bus with the accessibility bus on it (at-spi-bus-launcher, which
brings up at-spi2-registryd), so that a Qt program started afterwards with
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 shows its widgets to pyatspi. A script
whose caller already set up the buses (tools/guide/shots.sh) skips it.

Controls are found by their accessible name or description and clicked with
the X server's test extension on $DISPLAY: the program's picture buttons have
no accessible action. Every wait is bounded and raises Missing.
"""

import ctypes
import os
import re
import subprocess
import time


class Missing(Exception):
    pass


# --- the buses ----------------------------------------------------------------
class Session:
    def __init__(self, bus, launcher):
        self._processes = [launcher, bus]

    def stop(self):
        for p in self._processes:
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(5)


def start_session():
    """A private session bus and accessibility bus; exported in os.environ."""
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    address = bus.stdout.readline().decode().strip()
    if not address:
        bus.kill()
        raise Missing("a session bus")
    os.environ.update(DBUS_SESSION_BUS_ADDRESS=address, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                      NO_AT_BRIDGE="0", QT_ACCESSIBILITY="1")
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    session = Session(bus, launcher)
    # The launcher names the accessibility bus on the session bus once it runs.
    end = time.monotonic() + 15
    while True:
        probe = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                                "org.a11y.Bus.GetAddress"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if probe.returncode == 0 and re.search(rb'string "unix:', probe.stdout):
            return session
        if time.monotonic() > end or launcher.poll() is not None:
            session.stop()
            raise Missing("the accessibility bus")
        time.sleep(0.1)


def pyatspi_module():
    # Imported at the first use: the session bus must be there by then.
    import pyatspi

    return pyatspi


_listening = []


def follow_changes():
    """Listens, as a screen reader does, to the changes of names, states and
    children: a program sends them only while someone listens, and what is
    read here follows them (waits take the events in)."""
    if _listening:
        return
    pyatspi = pyatspi_module()

    def changed(event):
        pass

    _listening.append(changed)
    pyatspi.Registry.registerEventListener(changed, "object:property-change", "object:state-changed",
                                           "object:children-changed", "window")


def _take_events():
    if not _listening:
        return
    from gi.repository import GLib

    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


# --- the mouse ----------------------------------------------------------------
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
xtst = ctypes.cdll.LoadLibrary("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_display = None


def display():
    """The X server of $DISPLAY, opened once."""
    global _display
    if _display is None:
        _display = x11.XOpenDisplay(None)
        if not _display:
            raise SystemExit("atspi_driver: cannot open the display")
    return _display


def click_at(x, y):
    d = display()
    xtst.XTestFakeMotionEvent(d, -1, int(x), int(y), 0)
    x11.XFlush(d)
    time.sleep(0.15)
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    x11.XFlush(d)
    time.sleep(0.08)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
    x11.XFlush(d)
    time.sleep(0.4)


def extents(acc):
    e = acc.queryComponent().getExtents(pyatspi_module().DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def click(acc):
    x, y, w, h = extents(acc)
    click_at(x + w // 2, y + h // 2)


# --- finding things -------------------------------------------------------------
def wait(what, probe, limit=15.0):
    end = time.monotonic() + limit
    while True:
        _take_events()
        try:
            found = probe()
        except Exception:  # the tree changes under us while a window opens
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Missing(what)
        time.sleep(0.25)


def application(pid):
    desktop = pyatspi_module().Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:
            pass
    return None


def showing(acc):
    return acc.getState().contains(pyatspi_module().STATE_SHOWING)


def find(root, name=None, roles=None, limit=15.0, description=None):
    """The first showing descendant called name (and/or described by
    description); tables and lists are not entered."""
    pyatspi = pyatspi_module()
    skipped = (pyatspi.ROLE_TABLE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_LIST, pyatspi.ROLE_TREE,
               pyatspi.ROLE_TABLE_CELL)

    def matches(acc):
        return ((name is None or acc.name == name) and (description is None or acc.description == description)
                and (roles is None or acc.getRole() in roles))

    def search(acc, depth=0):
        if depth > 30:
            return None
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is None or not showing(child):
                continue
            if matches(child):
                return child
            if child.getRole() in skipped:
                continue
            found = search(child, depth + 1)
            if found:
                return found
        return None

    def probe():
        # The tree as it is now: windows open, panels show and hide.
        start = root()
        start.clear_cache()
        return search(start)

    what = "'%s'" % name if name is not None else "what is described as '%s'" % description
    return wait(what, probe, limit)


def all_showing(root, roles):
    """Every showing descendant of one of the roles, in the tree's order."""
    found = []

    def search(acc, depth=0):
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is None or not showing(child):
                continue
            if child.getRole() in roles:
                found.append(child)
            elif depth < 30:
                search(child, depth + 1)

    search(root)
    return found


def tables_in(root):
    return all_showing(root, (pyatspi_module().ROLE_TABLE,))


def windows(app):
    result = []
    for i in range(app.childCount):
        w = app.getChildAtIndex(i)
        if w is not None and showing(w):
            result.append(w)
    return result


def window(app_of, title=None, roles=None, limit=15.0):
    def probe():
        app = app_of()
        app.clear_cache()
        for w in windows(app):
            if (title is None or w.name == title) and (roles is None or w.getRole() in roles):
                return w
        return None

    return wait("the window '%s'" % (title or "dialog"), probe, limit)


def set_text(acc, text):
    acc.queryEditableText().setTextContents(text)
    time.sleep(0.1)


def cell(table, row, column):
    return table.queryTable().getAccessibleAt(row, column)
