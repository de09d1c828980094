#!/usr/bin/python3
"""One school day of a student, worked on the installed client from outside.

    day.py STATE_DIR RECORDING_DIR SCRATCH_DIR LAYOUT_FILE [options] -- CLIENT [ARGS...]

STATE_DIR      a running local academy (tools/academy/start.sh STATE_DIR)
RECORDING_DIR  where the client writes its recordings ($HOME/drelfile of the
               client on Linux, $WINEPREFIX/drive_c/drelfile under Wine)
SCRATCH_DIR    the run's own folder: the X server, the client's output, the
               downloads, the attachment, the pictures of a failed step
LAYOUT_FILE    what mw_layout printed: where each control lies in its window
CLIENT...      the command that starts the client, e.g. build/src/app/merrowindstu
               or: wine "$WINEPREFIX/drive_c/Program Files/merrowindstu/merrowindstu.exe"

Options:
  --record-seconds N   how long the recording runs (default 4)
  --limit N            seconds each step's outcome may take to appear (default 60)
  --pictures           a picture of the screen after every step (STEP-done.png)
  --no-play            step 3 does not ask the web server for the recording
                       (for a client whose viewer cannot load pages)
  --path-style unix|windows
                       how the driver writes the paths it types into the file
                       and folder choosers (default unix; windows: Z:\\... as
                       Wine maps the Unix root)

The driver starts an X server of its own (Xvfb, its screen kept as a file in
SCRATCH_DIR so that a picture needs no X client), starts the client on it
with the academy's environment (STATE_DIR/env: the install folder, the audio
server), and works the windows with xdotool: clicks at the middle of a
control, as the layout gives it relative to the window's client area, and
keys. Message boxes are answered with Enter, file and folder choosers by
typing a full path and Enter, so that Qt's own dialogs and the native ones
of Windows both do. Each step's outcome is checked where it lands: the FTP
tree, the database (root over the socket), the web server's log, the
download folder.

Each step prints its name and time; a step whose outcome is not there within
the limit ends the run with "day: FAILED at STEP: why" and a picture of the
screen in SCRATCH_DIR (STEP.png). Exit code 0 when the whole day went well.
"""

import argparse
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import time

# The screen file as a picture: the project's own reader of Xvfb's screen.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import xvfb_screenshot  # noqa: E402


class StepFailed(Exception):
    pass


# ---------------------------------------------------------------- the screen

class Screen:
    """A private Xvfb whose screen is also a file."""

    def __init__(self, folder):
        self.folder = folder
        self.fbdir = os.path.join(folder, "xvfb")
        os.makedirs(self.fbdir, exist_ok=True)
        rfd, wfd = os.pipe()
        self.log = open(os.path.join(folder, "xvfb.log"), "wb")
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-nolisten", "tcp", "-screen", "0", "1280x1024x24",
             "-fbdir", self.fbdir], pass_fds=(wfd,), stdin=subprocess.DEVNULL, stdout=self.log,
            stderr=subprocess.STDOUT)
        os.close(wfd)
        number = b""
        deadline = time.time() + 20
        while time.time() < deadline and not number.endswith(b"\n"):
            got = os.read(rfd, 16)
            if not got:
                break
            number += got
        os.close(rfd)
        if not number.strip():
            raise RuntimeError("Xvfb did not start (see %s)" % self.log.name)
        self.display = ":" + number.decode().strip()

    def region(self, x, y, w, h):
        """The pixels of a rectangle of the screen, as bytes (to compare, not to look at)."""
        with open(os.path.join(self.fbdir, "Xvfb_screen0"), "rb") as f:
            head = f.read(100)
            fields = struct.unpack(">25I", head)
            header_size, width, height, bpl, ncolors = fields[0], fields[4], fields[5], fields[12], fields[19]
            start = header_size + ncolors * 12
            x0, y0 = max(0, x), max(0, y)
            x1, y1 = min(width, x + w), min(height, y + h)
            out = bytearray()
            for row in range(y0, y1):
                f.seek(start + row * bpl + x0 * 4)
                out += f.read((x1 - x0) * 4)
            return bytes(out)

    def picture(self, name):
        out = os.path.join(self.folder, name + ".png")
        try:
            xvfb_screenshot.write_png(out, *xvfb_screenshot.read_xwd(os.path.join(self.fbdir, "Xvfb_screen0")))
            return out
        except (OSError, ValueError, struct.error) as e:
            return "(no picture: %s)" % e

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()


# ------------------------------------------------------------------ the driver

class Driver:
    def __init__(self, display, layout):
        self.env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8")
        self.layout = layout

    def xdo(self, *args, check=True):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        if check and r.returncode != 0 and r.stderr.strip():
            raise StepFailed("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr.strip()))
        return r.stdout

    def visible_windows(self):
        """{id: (title, x, y, w, h)} of every mapped window with a name."""
        out = self.xdo("search", "--onlyvisible", "--name", ".", check=False)
        result = {}
        for wid in out.split():
            title = self.xdo("getwindowname", wid, check=False).rstrip("\n")
            geo = self.xdo("getwindowgeometry", "--shell", wid, check=False)
            g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
            try:
                result[wid] = (title, int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"]))
            except (KeyError, ValueError):
                continue
        return result

    def find(self, title, size=None):
        for wid, (t, _x, _y, w, h) in self.visible_windows().items():
            if t == title and (size is None or (abs(w - size[0]) <= 4 and abs(h - size[1]) <= 4)):
                return wid
        return None

    def place(self, form, name):
        try:
            return self.layout[form][name]
        except KeyError:
            raise StepFailed("the layout has no control %s in %s" % (name, form))

    def origin(self, wid):
        geo = self.xdo("getwindowgeometry", "--shell", wid)
        g = dict(line.split("=", 1) for line in geo.split() if "=" in line)
        return int(g["X"]), int(g["Y"])

    def screen_rect(self, wid, form, name):
        """A control's rectangle on the screen."""
        x, y, w, h = self.place(form, name)
        ox, oy = self.origin(wid)
        return ox + x, oy + y, w, h

    def click(self, wid, form, name, dx=None, dy=None):
        x, y, w, h = self.place(form, name)
        px = x + (dx if dx is not None else w // 2)
        py = y + (dy if dy is not None else h // 2)
        self.xdo("mousemove", "--window", wid, px, py)
        time.sleep(0.15)
        self.xdo("click", 1)
        time.sleep(0.3)

    def key(self, *keys):
        for k in keys:
            self.xdo("key", "--clearmodifiers", k)
            time.sleep(0.15)

    def type(self, text):
        self.xdo("type", "--delay", 30, "--clearmodifiers", text)
        time.sleep(0.2)


def wait_for(what, limit, test, every=0.25):
    deadline = time.time() + limit
    while True:
        got = test()
        if got:
            return got
        if time.time() > deadline:
            raise StepFailed("%s: not within %d s" % (what, limit))
        time.sleep(every)


def read_layout(path):
    layout = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 2)
            if len(parts) < 3:
                continue
            form, name, rest = parts
            if name == ".title":
                layout.setdefault(form, {})[".title"] = rest
                continue
            nums = rest.split()
            if len(nums) == 4 and all(re.fullmatch(r"-?\d+", n) for n in nums):
                layout.setdefault(form, {})[name] = tuple(int(n) for n in nums)
    for form in ("Form1", "Form2", "Form5"):
        if form not in layout:
            raise SystemExit("day: the layout file names no window %s" % form)
    return layout


def read_env(state):
    env = {}
    with open(os.path.join(state, "env"), encoding="utf-8") as f:
        for line in f:
            m = re.match(r"\s*export\s+([A-Za-z_][A-Za-z0-9_]*)=(.*)$", line)
            if m:
                value = m.group(2).strip()
                if len(value) >= 2 and value[0] == value[-1] and value[0] in "'\"":
                    value = value[1:-1]
                env[m.group(1)] = value
    return env


def sha(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Academy:
    """What the checks read of the servers: the database as root over its socket."""

    def __init__(self, env):
        self.env = env
        self.ftp_root = env["ACADEMY_FTP_ROOT"]

    def query(self, database, sql):
        r = subprocess.run(["mariadb", "-u", self.env.get("ACADEMY_DB_ROOT_USER", "root"),
                            "--socket=" + self.env["ACADEMY_DB_SOCKET"], "--default-character-set=utf8mb4",
                            "-N", "-B", database, "-e", sql], capture_output=True, text=True)
        if r.returncode != 0:
            raise StepFailed("database: %s" % r.stderr.strip())
        return [line.split("\t") for line in r.stdout.splitlines()]


# Every value that goes into a check's statement is one the driver made or
# one it checked against these forms first.
RECORDING_NAME = re.compile(r"^[0-9]+_[0-9]{14}\.wav$")
PLAIN_TOKEN = re.compile(r"^[A-Za-z0-9_-]+$")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("state")
    ap.add_argument("recording_dir")
    ap.add_argument("scratch")
    ap.add_argument("layout")
    ap.add_argument("--record-seconds", type=float, default=4)
    ap.add_argument("--limit", type=float, default=60)
    ap.add_argument("--no-play", action="store_true")
    ap.add_argument("--pictures", action="store_true", help="a picture of the screen after every step")
    ap.add_argument("--path-style", choices=("unix", "windows"), default="unix")
    ap.add_argument("client", nargs="+")
    a = ap.parse_args()

    state = os.path.abspath(a.state)
    scratch = os.path.abspath(a.scratch)
    recdir = os.path.abspath(a.recording_dir)
    os.makedirs(scratch, exist_ok=True)
    layout = read_layout(a.layout)
    senv = read_env(state)
    academy = Academy(senv)
    db_a = senv.get("ACADEMY_DB_NAME_A", "academy_a")
    branch_root = os.path.join(academy.ftp_root, "www", "academy_1")

    def typed_path(p):
        if a.path_style == "windows":
            return "Z:" + p.replace("/", "\\")
        return p

    t0 = time.time()
    screen = Screen(scratch)
    drv = Driver(screen.display, layout)
    client_env = dict(os.environ)
    client_env.update(senv)
    client_env["DISPLAY"] = screen.display
    # The client is worked on the screen: not the offscreen platform a test run may set.
    client_env.pop("QT_QPA_PLATFORM", None)
    if os.geteuid() == 0:
        client_env.setdefault("QTWEBENGINE_DISABLE_SANDBOX", "1")
    client_log = open(os.path.join(scratch, "client.log"), "wb")
    client = subprocess.Popen(a.client, env=client_env, stdin=subprocess.DEVNULL, stdout=client_log,
                              stderr=subprocess.STDOUT, start_new_session=True)

    main_title = layout["Form1"][".title"]
    login_title = layout["Form2"][".title"]
    box_title = layout["Form5"][".title"]
    main_size = (1024, 769)
    current = {"step": "start", "page": 1}
    known = set()  # the windows that belong to the day so far (not boxes)

    def step(name):
        current["step"] = name
        print("day: %-10s ... (%.1f s)" % (name, time.time() - t0), flush=True)

    def done(extra=""):
        if a.pictures:
            screen.picture(current["step"] + "-done")
        print("day: %-10s ok (%.1f s)%s" % (current["step"], time.time() - t0, extra), flush=True)

    def main_window():
        return wait_for("the main window", a.limit, lambda: drv.find(main_title, main_size))

    def new_windows():
        return {w: v for w, v in drv.visible_windows().items() if w not in known}

    def answer_boxes(expect=None, limit=None):
        """Waits for a message box (a new window), answers it with Enter; returns its title."""
        wid = wait_for("a message box" + (" (%s)" % expect if expect else ""), limit or a.limit,
                       lambda: next(iter(new_windows().items()), None))
        title = wid[1][0]
        drv.xdo("windowactivate", "--sync", wid[0], check=False)
        drv.xdo("windowfocus", wid[0], check=False)
        time.sleep(0.2)
        drv.key("Return")
        wait_for("the box %r to go" % title, 15, lambda: wid[0] not in drv.visible_windows())
        return title

    def outcome(what, test, limit=None):
        """Waits for an outcome; a message box that comes up instead ends the step at once."""
        def look():
            extra = new_windows()
            if extra:
                raise StepFailed("%s: a box came up instead: %s" % (what, ", ".join(repr(v[0]) for v in extra.values())))
            return test()
        return wait_for(what, limit or a.limit, look)

    def no_box(what):
        extra = new_windows()
        if extra:
            raise StepFailed("%s: an unexpected window is up: %s"
                             % (what, ", ".join(repr(v[0]) for v in extra.values())))

    def choose_path(path, what):
        """A file or folder chooser is up: types the path, then Enter until it goes."""
        dlg = wait_for("the %s chooser" % what, a.limit, lambda: next(iter(new_windows()), None))
        time.sleep(0.8)
        drv.xdo("windowactivate", "--sync", dlg, check=False)
        drv.xdo("windowfocus", dlg, check=False)
        drv.key("ctrl+a")
        drv.type(typed_path(path))
        for _ in range(3):
            drv.key("Return")
            try:
                wait_for("the chooser to close", 3, lambda: dlg not in drv.visible_windows())
                return
            except StepFailed:
                continue
        raise StepFailed("the %s chooser did not take %s" % (what, path))

    def pixels(wid, form, name, inset=0):
        x, y, w, h = drv.screen_rect(wid, form, name)
        return screen.region(x + inset, y + inset, w - 2 * inset, h - 2 * inset)

    def shows_text(wid, form, name):
        """Whether a cell shows something: more than one colour inside its borders."""
        data = pixels(wid, form, name, inset=2)
        return len({data[i:i + 4] for i in range(0, len(data), 4)}) > 1

    def until_changed(what, wid, form, name, action, tries=5):
        """Does action until the control's pixels change (a box shown, a box ticked)."""
        for _ in range(tries):
            before = pixels(wid, form, name)
            action()
            try:
                return wait_for(what, 3, lambda: pixels(wid, form, name) != before)
            except StepFailed:
                continue
        raise StepFailed("%s: not after %d tries" % (what, tries))

    def page_button(role):
        """The page button of a role on the page shown now (the names differ by page)."""
        names = {1: ("AppButton1", "AppButton2", "AppButton3", "AppButton4"),
                 2: ("Image6", "Image7", "Image8", "Image9"),
                 3: ("Image10", "Image11", "Image12", "Image13")}[current["page"]]
        return names[("record", "homework", "messages", "materials").index(role)]

    try:
        # 1. ------------------------------------------------------------ login
        step("login")
        login = wait_for("the login window", a.limit, lambda: drv.find(login_title))
        main = main_window()
        known.update(drv.visible_windows())
        time.sleep(0.5)
        # The branch: from the ID field back to the combo, first item, then the next one (branch 1).
        drv.click(login, "Form2", "EditId")
        drv.key("shift+Tab", "Home", "Down")
        drv.click(login, "Form2", "EditId")
        drv.key("ctrl+a")
        drv.type("student1")
        drv.click(login, "Form2", "EditPw")
        drv.key("ctrl+a")
        drv.type("demo1234")
        if a.pictures:
            screen.picture("login-typed")
        drv.key("Return")
        outcome("the login window to close", lambda: login not in drv.visible_windows())
        time.sleep(1.0)
        no_box("after the login")
        known.clear()
        known.update(drv.visible_windows())
        done()

        # 2. -------------------------------------------------------- recording
        step("record")
        before = set(os.listdir(recdir)) if os.path.isdir(recdir) else set()
        drv.click(main, "Form1", "JvImage1")

        def new_recording():
            if not os.path.isdir(recdir):
                return None
            fresh = [n for n in set(os.listdir(recdir)) - before if n.endswith(".wav")]
            return fresh[0] if len(fresh) == 1 else None
        name = outcome("a new recording in %s" % recdir, new_recording)
        if not RECORDING_NAME.match(name):
            raise StepFailed("the recording's name %r is not member_yyyymmddhhmmss.wav" % name)
        time.sleep(a.record_seconds)
        drv.click(main, "Form1", "JvImage2")
        local = os.path.join(recdir, name)
        # Stopped: the file is complete when its size stays; the minutes follow a second later.
        sizes = []

        def settled():
            sizes.append(os.path.getsize(local) if os.path.exists(local) else -1)
            return len(sizes) >= 4 and sizes[-1] > 100 and len(set(sizes[-4:])) == 1
        wait_for("the recording to be complete", a.limit, lambda: settled() and not no_box("after the stop"),
                 every=0.5)
        time.sleep(1.5)
        kept = os.path.join(scratch, name)
        shutil.copyfile(local, kept)
        seconds = (os.path.getsize(kept) - 44) / 44100.0
        no_box("after the recording")
        done(" %s, %.1f s of sound" % (name, seconds))

        step("save")
        for attempt in range(5):
            drv.click(main, "Form1", "Image3")
            time.sleep(1.0)
            if not new_windows():
                break
            title = answer_boxes()
            print("day:   the save answered with a box %r; again in 2 s" % title, flush=True)
            time.sleep(2.0)
        remote = os.path.join(branch_root, "appstu", name)

        def saved():
            if not os.path.exists(remote) or os.path.getsize(remote) != os.path.getsize(kept):
                return None
            rows = academy.query(db_a, "select m_no from app_list where m_item1='%s' or m_item12='%s'"
                                 " or m_item13='%s'" % (name, name, name))
            return rows if rows else None
        rows = outcome("the upload and its record", saved)
        if sha(remote) != sha(kept):
            raise StepFailed("the uploaded %s differs from the recording" % remote)
        if len(rows) != 1:
            raise StepFailed("%d homework records name %s, not one" % (len(rows), name))
        record_key = rows[0][0]
        wait_for("the local recording to be removed after the save", a.limit, lambda: not os.path.exists(local))
        slot = academy.query(db_a, "select case '%s' when m_item1 then 3 when m_item12 then 5 else 7 end"
                             " from app_list where m_no=%d" % (name, int(record_key)))[0][0]
        no_box("after the save")
        drv.click(main, "Form1", "SpeedButton2")  # the notice panel's close button
        done(" record %s, %d bytes on the FTP tree" % (record_key, os.path.getsize(remote)))

        # 3. ---------------------------------------------------- homework list
        step("homework")
        drv.click(main, "Form1", page_button("homework"))
        current["page"] = 2
        outcome("the homework list's first row", lambda: shows_text(main, "Form1", "AppMainGrid.r1c2"))
        no_box("after listing the homework")
        # The date cell of the newest row opens the deletion dialog of that day.
        drv.click(main, "Form1", "AppMainGrid.r1c2")
        dialog = wait_for("the deletion dialog for the newest row", a.limit,
                          lambda: drv.find(layout.get("Form6", {}).get(".title", "Form6")))
        drv.click(dialog, "Form6", "JvTransparentButton1")
        wait_for("the deletion dialog to close", 15, lambda: dialog not in drv.visible_windows())
        extra = ""
        if not a.no_play:
            # The recording's cell asks the web server for exactly the file the list shows there.
            weblog = os.path.join(state, "web.log")
            mark = os.path.getsize(weblog) if os.path.exists(weblog) else 0
            drv.click(main, "Form1", "AppMainGrid.r1c%s" % slot)

            def played():
                with open(weblog, "rb") as f:
                    f.seek(mark)
                    return ("file=" + name).encode() in f.read()
            wait_for("the web server to be asked for %s" % name, a.limit, played)  # the viewer comes up
            # The viewer stays open, as a student leaves it: moved into the screen's
            # lower right corner, off the controls the day uses next.
            viewer = wait_for("the web viewer", 15, lambda: next(iter(new_windows()), None))
            known.add(viewer)
            _t, _x, _y, vw, vh = drv.visible_windows()[viewer]
            drv.xdo("windowmove", viewer, 1280 - vw, 1024 - vh, check=False)
            time.sleep(0.5)
            extra = ", its cell plays %s" % name
        done(" the newest row opens its day%s" % extra)

        # 4. -------------------------------------------------------- materials
        step("materials")
        material = academy.query(db_a, "select m_file1name, m_file1 from da_list where m_academy='1'"
                                 " and find_in_set('3', replace(m_level,'|',','))"
                                 " order by m_no desc limit 1")
        if not material:
            raise StepFailed("the academy lists no material for level 3 of branch 1")
        shown, stored = material[0]
        local_name = re.split(r"[\\/]", shown)[-1]
        downloads = os.path.join(scratch, "downloads")
        shutil.rmtree(downloads, ignore_errors=True)
        os.makedirs(downloads)
        drv.click(main, "Form1", page_button("materials"))
        current["page"] = 3
        outcome("the materials list's first row", lambda: shows_text(main, "Form1", "DaGrid.r1c2"))
        # A file cell of the first material opens the download box; its first file is ticked.
        until_changed("the download box", main, "Form1", "GroupBox17",
                      lambda: drv.click(main, "Form1", "DaGrid.r1c2"))
        until_changed("the first file ticked", main, "Form1", "FileCheck1",
                      lambda: drv.click(main, "Form1", "FileCheck1", dx=10), tries=1)
        drv.click(main, "Form1", "DaDown")
        choose_path(downloads, "folder")
        title = answer_boxes("the download's end")
        got = os.path.join(downloads, local_name)
        wait_for("%s in the download folder" % local_name, 15, lambda: os.path.exists(got))
        source = os.path.join(branch_root, "datastu", stored)
        if sha(got) != sha(source):
            raise StepFailed("the downloaded %s differs from %s" % (got, source))
        done(" %s, %d bytes (box %r)" % (local_name, os.path.getsize(got), title))

        # 5. --------------------------------------------------------- messages
        step("message")
        token = "day-%d" % int(time.time())
        assert PLAIN_TOKEN.match(token)
        attachment = os.path.join(scratch, token + ".txt")
        with open(attachment, "w") as f:
            f.write("homework question of %s\n" % token * 40)
        drv.click(main, "Form1", page_button("messages"))
        box = wait_for("the message box", a.limit, lambda: drv.find(box_title))
        known.add(box)
        time.sleep(1.0)
        drv.click(box, "Form5", "Image4")
        time.sleep(1.5)
        # The recipient: the first coach, once the list of coaches is in.
        drv.click(box, "Form5", "MessTitle")
        drv.key("shift+Tab")
        time.sleep(0.3)
        until_changed("a coach chosen", box, "Form5", "MessReid", lambda: drv.key("Down"))
        drv.click(box, "Form5", "MessTitle")
        drv.type(token)
        drv.click(box, "Form5", "MessText")
        drv.type("a question about today's homework " + token)
        drv.click(box, "Form5", "DaSearch1")
        choose_path(attachment, "file")
        time.sleep(0.5)
        drv.click(box, "Form5", "MessSend")

        def stored_message():
            r = academy.query(db_a, "select m_reid, m_file1, m_file1name, m_seid from mess_list"
                              " where m_title='%s'" % token)
            return r if r else None
        rows = outcome("the message row", stored_message)
        if len(rows) != 1:
            raise StepFailed("%d message rows carry the title %s" % (len(rows), token))
        reid, file1, file1name, seid = rows[0]
        if not reid.isdigit() or not academy.query(
                db_a, "select m_no from coach where m_no=%d and m_academy='1' and m_type>=5" % int(reid)):
            raise StepFailed("the message went to %r, not to a coach of branch 1" % reid)
        if file1name != os.path.basename(attachment) or not file1:
            raise StepFailed("the message names the attachment %r (%r)" % (file1name, file1))
        uploaded = os.path.join(branch_root, "mess", os.path.basename(file1))
        wait_for("the attachment on the FTP tree", 15, lambda: os.path.exists(uploaded))
        if sha(uploaded) != sha(attachment):
            raise StepFailed("the attachment on the FTP tree differs from %s" % attachment)
        time.sleep(1.0)
        no_box("after sending")
        done(" to coach %s, attachment %s" % (reid, file1))
        print("day: the whole day went well in %.1f s" % (time.time() - t0), flush=True)
        return 0
    except StepFailed as e:
        picture = screen.picture(current["step"])
        print("day: FAILED at %s: %s (%.1f s); the screen: %s; the client's output: %s"
              % (current["step"], e, time.time() - t0, picture, client_log.name), flush=True)
        return 1
    finally:
        if client.poll() is None:
            try:
                os.killpg(client.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                client.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(client.pid, signal.SIGKILL)
                client.wait()
        client_log.close()
        screen.stop()


if __name__ == "__main__":
    sys.exit(main())
