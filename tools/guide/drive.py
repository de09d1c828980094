#!/usr/bin/python3
"""Drives the client (and then the updater) through the guide's windows and
writes a picture of each one.

    tools/guide/drive.py client|updater PROGRAM FRAMEBUFFER OUT_DIR

Run by tools/guide/shots.sh, which provides the academy, the X server (with
-fbdir, whose screen file is FRAMEBUFFER) and the accessibility bus. Controls
are found by their accessible names and clicked with the X server's test
extension, as a student's mouse would: the program's picture buttons have no
accessible action. Every wait is bounded; a step that does not come is named
on stderr and the run goes on with the next picture.
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb_screenshot import read_xwd, write_png  # noqa: E402
from atspi_driver import (Missing, application, cell, click, extents, find, set_text, showing,  # noqa: E402
                          tables_in, wait, window, windows, x11, xtst)
import atspi_driver  # noqa: E402


class _Roles:
    """pyatspi's names, imported at their first use (the bus is up by then)."""

    def __getattr__(self, name):
        return getattr(atspi_driver.pyatspi_module(), name)


pyatspi = _Roles()

WHICH, PROGRAM, FRAMEBUFFER, OUT = sys.argv[1:5]
failures = []
display = atspi_driver.display()


# --- pictures -------------------------------------------------------------
def shot(name, acc, margin=0):
    """The window's part of the screen (its frame as the program draws it)."""
    xtst.XTestFakeMotionEvent(display, -1, 1279, 1023, 0)  # the pointer out of the picture
    x11.XFlush(display)
    time.sleep(0.8)  # let the last paint reach the screen
    x, y, w, h = extents(acc)
    width, height, raw = read_xwd(FRAMEBUFFER)
    x0, y0 = max(0, x - margin), max(0, y - margin)
    x1, y1 = min(width, x + w + margin), min(height, y + h + margin)
    if x1 <= x0 or y1 <= y0:
        x0, y0, x1, y1 = 0, 0, width, height
    stride = width * 3 + 1
    rows = []
    for row in range(y0, y1):
        start = row * stride + 1
        rows.append(b"\0" + raw[start + x0 * 3: start + x1 * 3])
    path = os.path.join(OUT, name + ".png")
    write_png(path, x1 - x0, y1 - y0, b"".join(rows))
    print("drive: %s (%dx%d)" % (path, x1 - x0, y1 - y0))


def step(title, action):
    try:
        action()
    except Missing as e:
        failures.append("%s: %s did not appear" % (title, e))
        print("drive: %s: %s did not appear" % (title, e), file=sys.stderr)
    except Exception as e:  # noqa: BLE001 - one picture's failure is not the run's
        failures.append("%s: %r" % (title, e))
        print("drive: %s: %r" % (title, e), file=sys.stderr)


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


# --- the client ---------------------------------------------------------------
def run_client():
    client = subprocess.Popen([PROGRAM], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    app_of = lambda: application(client.pid)  # noqa: E731
    state = {}
    try:
        wait("the client on the accessibility bus", app_of, 40)

        def login():
            w = window(app_of, "로그인", limit=40)
            find(lambda: w, "아이디")
            shot("login", w)
            set_text(find(lambda: w, "아이디"), "student1")
            set_text(find(lambda: w, "비밀번호"), "demo1234")
            click(find(lambda: w, "로그인", limit=5))
            wait("the login window to close", lambda: not [x for x in windows(app_of()) if x.name == "로그인"], 30)
            state["main"] = window(app_of, "숙제프로그램1.0", limit=30)
            find(lambda: state["main"], "녹음 시작", limit=20)
            time.sleep(2)  # the level picture and the day's figures
            shot("main", state["main"])

        step("login", login)
        if "main" not in state:
            return
        main = state["main"]
        inside = lambda: main  # noqa: E731

        def page_button(name):
            # The page's title bears the same name as its button.
            return find(inside, name, roles=(pyatspi.ROLE_PUSH_BUTTON,))

        def recording():
            click(find(inside, "녹음 시작"))
            find(inside, "녹음 중지", limit=10)
            time.sleep(3)
            shot("recording", main)
            click(find(inside, "녹음 중지"))
            find(inside, "녹음 시작", limit=10)

        step("recording", recording)

        def unsaved():
            click(page_button("녹음하기"))
            find(inside, "저장되지 않은 녹음", limit=10)
            shot("unsaved", main)

        step("unsaved", unsaved)

        def save():
            click(find(inside, "저장"))
            notice = find(inside, "등록및 수정되었습니다.", limit=60)
            shot("saved", notice.parent)
            click(find(lambda: notice.parent, "닫기", limit=5))

        step("save", save)

        def homework():
            click(page_button("숙제목록"))
            grid = find(inside, "숙제 목록", limit=10)
            wait("the homework rows", lambda: cell(grid, 0, 2).name, 15)
            shot("homework", main)
            state["grid"] = grid

        step("homework list", homework)

        def deletion():
            click(cell(state["grid"], 0, 2))
            dialog = window(app_of, "Form6", limit=10)
            shot("delete", dialog)
            click(find(lambda: dialog, "취소"))

        if "grid" in state:
            step("deletion", deletion)

        def materials():
            click(page_button("학습자료"))
            grid = find(inside, "학습자료 목록", limit=10)
            wait("the materials rows", lambda: cell(grid, 0, 1).name, 15)
            shot("materials", main)
            # The box's check boxes are named by their files: tick the first file.
            first_file = cell(grid, 0, 2).name
            click(cell(grid, 0, 2))
            click(find(inside, first_file, roles=(pyatspi.ROLE_CHECK_BOX,), limit=10))
            shot("materials_download", main)
            click(find(inside, "다운로드 닫기"))

        step("materials", materials)

        def playback():
            click(page_button("숙제목록"))
            grid = find(inside, "숙제 목록", limit=10)
            wait("the homework rows", lambda: cell(grid, 0, 3).name, 15)
            click(cell(grid, 0, 3))
            viewer = window(app_of, "동영상재생", limit=20)
            # The page plays the recording as it opens: the picture shows the
            # player as the student first sees it, under way.
            find(lambda: viewer, "pause", roles=(pyatspi.ROLE_PUSH_BUTTON,), limit=30)
            wait("the player under way", lambda: playing_past_start(viewer), 10)
            shot("playback", viewer)

        step("playback", playback)

        def messages():
            click(page_button("메시지함"))
            box = window(app_of, "쪽지함", limit=20)
            tables = wait("the received list", lambda: [t for t in tables_in(box) if cell(t, 0, 2).name], 15)
            shot("messages", box)
            click(cell(tables[0], 0, 2))
            find(lambda: box, "쪽지보기 닫기", limit=10)
            shot("message_open", box)
            click(find(lambda: box, "쪽지보기 닫기"))
            click(find(lambda: box, "쪽지보내기"))
            find(lambda: box, "보내기", limit=10)
            # The recipient first, as the guide says: the list opens under the
            # box and the coach is clicked in it.
            recipients = find(lambda: box, "받는이", roles=(pyatspi.ROLE_COMBO_BOX,), limit=10)
            wait("the coaches in the recipient list", lambda: item_in(recipients, "김선생"), 15)
            click(recipients)
            click(wait("the recipient list open", lambda: item_in(recipients, "김선생", open_only=True), 10))
            wait("the recipient chosen", lambda: chosen_in(recipients) == "김선생", 5)
            set_text(find(lambda: box, "제목"), "숙제 질문입니다")
            set_text(find(lambda: box, "내용"), "선생님, 3과 듣기 숙제는 몇 번 들으면 되나요?")
            shot("message_write", box)

        step("message box", messages)

    finally:
        stop(client)


def first_in(combo, matches):
    """The first item of a combo box's list (a few levels down) that matches."""

    def search(acc, depth=0):
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is None:
                continue
            if matches(child):
                return child
            if depth < 4:
                found = search(child, depth + 1)
                if found:
                    return found
        return None

    return search(combo)


def item_in(combo, name, open_only=False):
    """The item called name of a combo box's list (only while the list is open with open_only)."""
    return first_in(combo, lambda child: child.name == name
                    and child.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM)
                    and (not open_only or showing(child)))


def chosen_in(combo):
    """The chosen item of a combo box: the selected one of its list."""
    chosen = first_in(combo, lambda child: child.getRole() == pyatspi.ROLE_LIST_ITEM
                      and child.getState().contains(pyatspi.STATE_SELECTED))
    return chosen.name if chosen else None


def playing_past_start(viewer):
    """Whether the page's player shows a time past 0:00 (its control reads "elapsed time: M:SS")."""

    def search(acc, depth=0):
        for i in range(acc.childCount):
            child = acc.getChildAtIndex(i)
            if child is None:
                continue
            if child.name.startswith("elapsed time:"):
                return child.name.split(":", 1)[1].strip() not in ("", "0:00")
            if depth < 30 and search(child, depth + 1):
                return True
        return False

    return search(viewer)


# --- the updater ----------------------------------------------------------------
def run_updater():
    updater = subprocess.Popen([PROGRAM, "merrowindstu|merrowindstu|"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    app_of = lambda: application(updater.pid)  # noqa: E731
    try:
        def updating():
            wait("the updater on the accessibility bus", app_of, 30)
            w = window(app_of, "업데이트", limit=20)
            gauge = find(lambda: w, "진행률")
            value = gauge.queryValue()
            wait("the download to be under way", lambda: value.currentValue >= 0.4 * value.maximumValue, 60)
            shot("updater", w)

        step("updater", updating)
    finally:
        stop(updater)


if WHICH == "client":
    run_client()
else:
    run_updater()
if failures:
    print("drive: pictures missing: " + "; ".join(failures), file=sys.stderr)
    sys.exit(1)
