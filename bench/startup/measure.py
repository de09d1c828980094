"""The start-up benchmark's runs, for bench/startup/run.sh.

  measure.py RUNS CLIENT MINIMAL WORK

Runs the client (with no update service and with one that answers) and the
minimal window (without text and with one label) in turns, RUNS rounds, and
prints what each took and the client's ratios to the one-label window, one
ratio per round (a pair), with their spread.

Each program prints "shown" at the end of its window's first flush to the
screen. On an X server (QT_QPA_PLATFORM=xcb) the moment is also seen from
outside: the X server's DAMAGE extension reports the first drawing into a
window the program made, as the server takes it.
"""

import ctypes
import ctypes.util
import os
import select
import statistics
import subprocess
import sys
import time


class DamageWatch:
    """The first drawing into a new top-level window of the X server in
    DISPLAY, as the server reports it."""

    CREATE_NOTIFY = 16
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
    REPORT_NON_EMPTY = 3

    def __init__(self):
        x11 = ctypes.util.find_library("X11")
        damage = ctypes.util.find_library("Xdamage")
        if not x11 or not damage:
            raise OSError("libX11 or libXdamage is missing")
        self.x = ctypes.CDLL(x11)
        self.d = ctypes.CDLL(damage)
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XFlush.argtypes = [ctypes.c_void_p]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.d.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                                 ctypes.POINTER(ctypes.c_int)]
        self.d.XDamageCreate.restype = ctypes.c_ulong
        self.d.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        # A window gone before its damage object was made is no failure here.
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self.on_error = handler_type(lambda display, error: 0)
        self.x.XSetErrorHandler(self.on_error)
        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise OSError("no X server in DISPLAY")
        base, error = ctypes.c_int(), ctypes.c_int()
        if not self.d.XDamageQueryExtension(self.dpy, ctypes.byref(base), ctypes.byref(error)):
            raise OSError("the X server has no DAMAGE extension")
        self.damage_notify = base.value
        self.x.XSelectInput(self.dpy, self.x.XDefaultRootWindow(self.dpy), self.SUBSTRUCTURE_NOTIFY_MASK)
        self.x.XSync(self.dpy, 0)
        self.fd = self.x.XConnectionNumber(self.dpy)
        self.event = (ctypes.c_long * 24)()
        self.first = None

    def arm(self):
        self.drain()
        self.first = None

    def drain(self):
        """Handles what the server has sent: a damage object for each new
        window, the time of the first damage after arm()."""
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, self.event)
            kind = ctypes.c_int.from_buffer(self.event).value
            if kind == self.CREATE_NOTIFY:
                window = self.event[5]  # XCreateWindowEvent.window
                self.d.XDamageCreate(self.dpy, window, self.REPORT_NON_EMPTY)
                self.x.XFlush(self.dpy)
            elif kind == self.damage_notify and self.first is None:
                self.first = time.perf_counter()


def home(work, name):
    h = os.path.join(work, name)
    return {"HOME": h, "XDG_DATA_HOME": h + "/data", "XDG_CONFIG_HOME": h + "/config"}


def resident_mb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        return None
    return None


def attempt(path, env, watch):
    if watch:
        watch.arm()
    t0 = time.perf_counter()
    p = subprocess.Popen([path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=dict(os.environ, **env))
    shown, shown_rss, pending, ready = None, None, b"", True
    watched = [p.stdout] + ([watch.fd] if watch else [])
    while True:
        # A client that meets another copy of itself run by this user (another
        # session's) waits in the single-instance message: that run does not count.
        readable, _, _ = select.select(watched, [], [], max(0.0, t0 + 10 - time.perf_counter()))
        if not readable:
            ready = False
            break
        if watch and watch.fd in readable:
            watch.drain()
        if p.stdout not in readable:
            continue
        piece = os.read(p.stdout.fileno(), 4096)
        if not piece:
            break
        pending += piece
        if shown is None and (pending.startswith(b"shown\n") or b"\nshown\n" in pending):
            shown = time.perf_counter() - t0
            shown_rss = resident_mb(p.pid)
    if not ready:
        p.kill()
    p.stdout.close()
    _, status, usage = os.wait4(p.pid, 0)
    whole = time.perf_counter() - t0
    if watch:
        watch.drain()
    if shown is None or not ready:
        return None
    peak = usage.ru_maxrss / 1024.0
    # A program that ended right after its paint (the minimal window) had its
    # peak at that paint; an ended process's status holds no resident size.
    at_paint = peak if shown_rss is None else shown_rss
    outside = watch.first - t0 if watch and watch.first is not None else None
    return (shown, whole, peak, at_paint, outside)


def once(cmd, watch):
    for _ in range(3):
        result = attempt(*cmd, watch)
        if result:
            return result
        print(f"({cmd[0]} did not show its window in 10 s; run again)", file=sys.stderr)
    raise SystemExit(f"{cmd[0]} never said shown")


def spread(values):
    """Median, the middle half and the whole range."""
    q = statistics.quantiles(values, n=4) if len(values) > 1 else [values[0]] * 3
    return statistics.median(values), q[0], q[2], min(values), max(values)


def main():
    runs, client, minimal, work = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    watch = None
    if os.environ.get("QT_QPA_PLATFORM") == "xcb":
        try:
            watch = DamageWatch()
        except OSError as e:
            print(f"(no outside measurement: {e})", file=sys.stderr)
    programs = {
        "client, no update service": (client, home(work, "none")),
        "client, service answers": (client, home(work, "answers")),
        "minimal window, no text": (minimal, home(work, "none")),
        "minimal window, one label": (minimal, dict(home(work, "none"), MW_MINIMAL_LABEL="1")),
    }
    samples = {name: [] for name in programs}
    for cmd in programs.values():
        once(cmd, watch)  # warm the file cache
    for _ in range(runs):  # the programs take turns, so a busy moment hits them alike
        for name, cmd in programs.items():
            samples[name].append(once(cmd, watch))

    columns = ["first paint ms", "whole process ms", "peak RSS MB", "RSS MB at paint"]
    if watch:
        columns.append("X server's first damage ms")
    print(f"{'':>28}  " + "  ".join(f"{c:>22}" for c in columns))
    for name, s in samples.items():
        cells = []
        for i, column in enumerate(columns):
            values = [x[i] for x in s if x[i] is not None]
            if not values:
                cells.append(f"{'-':>22}")
                continue
            scale = 1000 if column.endswith("ms") else 1
            m, _, _, low, high = spread(values)
            cells.append(f"{m * scale:9.1f} ({low * scale:5.1f}-{high * scale:5.1f})")
        print(f"{name:>28}  " + "  ".join(cells))
    print(f"medians over {runs} runs (min-max)")
    print()

    label = samples["minimal window, one label"]
    measures = [("first paint", 0, 1.2), ("whole process", 1, None), ("peak memory, both windows painted", 2, 1.4),
                ("memory at the first paint", 3, None)]
    if watch:
        measures.append(("first damage seen by the X server", 4, 1.2))
    for name in ("client, no update service", "client, service answers"):
        print(f"{name}, against the one-label window, per pair of runs:")
        for what, i, goal in measures:
            ratios = [c[i] / y[i] for c, y in zip(samples[name], label) if c[i] is not None and y[i] is not None]
            if not ratios:
                print(f"  {what}: no pairs")
                continue
            m, q1, q3, low, high = spread(ratios)
            aim = f"; goal: at most {goal}" if goal else ""
            print(f"  {what}: {m:.2f} x (middle half {q1:.2f}-{q3:.2f}, all {low:.2f}-{high:.2f}, "
                  f"{len(ratios)} pairs{aim})")


main()
