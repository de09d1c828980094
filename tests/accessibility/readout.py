#!/usr/bin/python3
"""Reads what a student reads in the client's windows from another process,
through the accessibility bus, as a screen reader does.

    readout.py CLIENT RUN_DIR FRAMEBUFFER

Run by readout.sh, which provides the academy (its environment exported,
branch 1 chosen, uploads slowed to 100 kB/s) and the X server. Starts a
private session bus with the accessibility bus, the client on it, logs in
as student1 and goes once through the day: the main window at rest, a
recording (its clock while it runs, the minutes counter after it), the save
(the transfer panel's file name, speed and time to go while the upload runs)
and the materials box. Each
display is found by its description (what it is) and its name must become
what the table below expects within the step's limit; every reading is
printed, and the run fails when one was not there (with a picture of
the screen when a display did not appear).
"""

import datetime
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import atspi_driver as ui  # noqa: E402
import xvfb_screenshot  # noqa: E402

CLIENT, RUN, FRAMEBUFFER = sys.argv[1:4]
RECORDINGS = os.path.join(os.environ["HOME"], "drelfile")
TODAY = datetime.date.today().isoformat()
ANY_CLOCK = re.compile(r"\d\d:\d\d:\d\d")

# The main window after the login, before anything is done: what is read,
# the display's description, the name it must have. A text name is matched
# whole, a pattern from its start to its end.
AT_REST = [
    ("page title", "숙제프로그램", "녹음하기"),
    ("date", "오늘 날짜", TODAY),
    ("student's name", "학생 이름", "김민준"),
    ("level picture", "레벨", "3"),
    ("recording clock", "녹음시간", "00:00:00"),
    ("minutes counter", "녹음 분", "0"),
]
# Picture buttons are named by their role; their painted caption, where it
# says more, is their description.
CAPTIONS = [("녹음 시작", "● 녹음"), ("저장", None), ("닫기", "X")]
WHILE_RECORDING = [("recording clock", "녹음시간", re.compile(r"00:00:0[2-9]"))]
RECORDING_SECONDS = "00:00:20"
AFTER_RECORDING = [("minutes counter", "녹음 분", "1")]
# The file name is the recording's (filled in when the upload starts); the
# speed and the time to go come with the first report of bytes that left the
# machine (the slowed server takes about 9 s for the recording).
WHILE_UPLOADING = [
    ("file name", "파일이름", None),
    ("speed", "전송속도", re.compile(r"[0-9]+\.[0-9]{2} KB/s")),
    ("remaining time", "남은 시간", re.compile(r"남은 시간 [0-9]+:[0-5][0-9]")),
]
# The materials for level 3, newest first: a file cell of the row opens the
# box, whose check boxes carry the files' names (an empty slot says so).
MATERIALS = [
    (0, "발음 연습 자료 모음", ["발음 가이드.pdf", "모음 발음.mp3", "자음 발음.mp3"]),
    (1, 'It\'s 영어 동화 "아기돼지"', ["아기돼지 삼형제.pdf", "아기돼지 낭독.mp3", "파일3 없음"]),
]

readings = []  # (what, read, expected, ok)


def matches(value, expected):
    if isinstance(expected, re.Pattern):
        return expected.fullmatch(value or "") is not None
    return value == expected


def check(what, read, expected):
    ok = matches(read, expected)
    read = read if isinstance(read, list) else str(read)
    readings.append((what, read, expected, ok))
    print("readout: %-26s %-6s %r" % (what, "ok" if ok else "WRONG", read), flush=True)
    return ok


def read(root, what, description, expected, limit=15.0):
    """The name of the showing display so described, once it is the one expected."""
    display = ui.find(lambda: root, description=description, limit=limit)

    def now():
        display.clear_cache()  # the name as the program gives it now
        return display.name

    try:
        ui.wait(what, lambda: matches(now(), expected), limit)
    except ui.Missing:
        pass
    return check(what, now(), expected)


def read_table(root, table):
    for what, description, expected in table:
        read(root, what, description, expected)


def day(app_of, pyatspi):
    login = ui.window(app_of, "로그인", limit=40)
    check("login window's heading", login.description, "숙제프로그램")
    ui.set_text(ui.find(lambda: login, "아이디"), "student1")
    ui.set_text(ui.find(lambda: login, "비밀번호"), "demo1234")
    ui.click(ui.find(lambda: login, "로그인", limit=5))
    main = ui.window(app_of, "숙제프로그램1.0", limit=40)
    # The login fills in the name last of the three labels' texts.
    ui.find(lambda: main, "김민준", limit=30)
    read_table(main, AT_REST)
    for name, caption in CAPTIONS:
        button = ui.find(lambda: main, name)
        check("caption of " + name, button.description, caption or "")
        # A button to a screen reader, which can press it.
        action = button.queryAction()
        check("role and action of " + name, [button.getRoleName()] + [action.getName(i) for i in range(action.nActions)],
              ["push button", "Press"])

    # Started through its press action, as a screen reader's user would.
    ui.find(lambda: main, "녹음 시작").queryAction().doAction(0)
    ui.find(lambda: main, "녹음 중지", limit=10)
    read_table(main, WHILE_RECORDING)
    clock = ui.find(lambda: main, description="녹음시간")
    ui.wait("the clock at %s" % RECORDING_SECONDS,
            lambda: clock.clear_cache() or (ANY_CLOCK.fullmatch(clock.name) and clock.name >= RECORDING_SECONDS), 60)
    ui.click(ui.find(lambda: main, "녹음 중지"))
    ui.find(lambda: main, "녹음 시작", limit=10)
    read_table(main, AFTER_RECORDING)
    clock.clear_cache()
    check("clock after the stop", clock.name, re.compile(r"00:00:(2\d|3\d)"))

    ui.click(ui.find(lambda: main, "저장"))
    recordings = ui.wait("the recording's file", lambda: [f for f in os.listdir(RECORDINGS) if f.endswith(".wav")])
    for what, description, expected in WHILE_UPLOADING:
        read(main, what, description, expected if expected is not None else recordings[0], limit=40)
    notice = ui.find(lambda: main, "등록및 수정되었습니다.", limit=60)
    ui.click(ui.find(lambda: notice.parent, "닫기", limit=5))

    ui.click(ui.find(lambda: main, "학습자료"))
    read(main, "page title", "숙제프로그램", "학습자료")
    grid = ui.find(lambda: main, "학습자료 목록", limit=10)
    ui.wait("the materials rows", lambda: ui.cell(grid, 0, 2).name, 15)
    for row, title, files in MATERIALS:
        ui.click(ui.cell(grid, row, 2))
        box = ui.find(lambda: main, "파일다운로드", limit=10)
        read(box, "material's title", "자료 제목", title)
        names = lambda: box.clear_cache() or [c.name for c in ui.all_showing(box, (pyatspi.ROLE_CHECK_BOX,))]  # noqa: E731
        try:
            ui.wait("the box's files", lambda: names() == files, 10)
        except ui.Missing:
            pass
        check("check boxes of row %d" % (row + 1), names(), files)


def main():
    session = ui.start_session()
    import pyatspi

    client = None
    failed = None
    try:
        log = open(os.path.join(RUN, "client.log"), "wb")
        client = subprocess.Popen([CLIENT], stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        app_of = lambda: ui.application(client.pid)  # noqa: E731
        ui.follow_changes()
        ui.wait("the client on the accessibility bus", app_of, 40)
        day(app_of, pyatspi)
    except ui.Missing as e:
        picture = os.path.join(RUN, "failed.png")
        xvfb_screenshot.write_png(picture, *xvfb_screenshot.read_xwd(FRAMEBUFFER))
        failed = "%s did not appear (the screen: %s)" % (e, picture)
    finally:
        if client is not None and client.poll() is None:
            client.terminate()
            try:
                client.wait(10)
            except subprocess.TimeoutExpired:
                client.kill()
                client.wait(10)
        session.stop()
    wrong = [r for r in readings if not r[3]]
    for what, value, expected, _ in wrong:
        print("readout: %s read %r, expected %r" % (what, value, getattr(expected, "pattern", expected)),
              file=sys.stderr)
    if failed:
        print("readout: FAILED: " + failed, file=sys.stderr)
    if failed or wrong or not readings:
        sys.exit(1)
    print("readout: %d readings, all as expected" % len(readings))


main()
