#!/usr/bin/python3
"""Web server of the local academy.

  server.py --ftp-root DIR [--port 0] --port-file FILE

Listens on 127.0.0.1 only and writes the bound port to FILE once it accepts
connections. Pages:
  /play.php?academy=A&file=F  page that plays the recording F of branch A
                              (404 unless A is 1..5 and F a plain file name)
  /recordings/A/F             the recording itself, from the FTP tree (404
                              when it is not there)
  /updatetext2.html           update notes
Branch 1 keeps its recordings under www/academy_1/appstu, branches 2 to 5
under public_html/academy_N/appstu, as on the FTP server.
"""

import argparse
import html
import os
import re
import signal
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ACADEMIES = ("1", "2", "3", "4", "5")
TYPES = {".wav": "audio/wav", ".mp3": "audio/mpeg"}

UPDATE_NOTES = """<!DOCTYPE html>
<html lang="ko">
<head><meta charset="utf-8"><title>업데이트 안내</title></head>
<body>
<h1>숙제프로그램 업데이트 안내</h1>
<ul>
<li>녹음 파일 업로드가 더 안정적으로 바뀌었습니다.</li>
<li>쪽지함에서 첨부파일을 내려받을 수 있습니다.</li>
<li>학습자료 검색이 빨라졌습니다.</li>
</ul>
<p>문의: 각 지점 데스크</p>
</body>
</html>
"""

PLAY_PAGE = """<!DOCTYPE html>
<html lang="ko">
<head><meta charset="utf-8"><title>녹음 듣기</title></head>
<body>
<h1>녹음 듣기</h1>
<p>파일: <span id="file">{file}</span></p>
<audio id="player" controls autoplay src="{src}"></audio>
</body>
</html>
"""

NOT_FOUND = """<!DOCTYPE html>
<html lang="ko">
<head><meta charset="utf-8"><title>찾을 수 없음</title></head>
<body><h1>404</h1><p>요청한 페이지나 파일을 찾을 수 없습니다.</p></body>
</html>
"""


def plain_name(name):
    """A file name that stays inside its folder."""
    return (bool(name) and "/" not in name and "\\" not in name and ".." not in name
            and not any(ord(c) < 32 for c in name))


class Handler(BaseHTTPRequestHandler):
    server_version = "academy-web"
    ftp_root = ""

    def log_message(self, fmt, *args):
        sys.stderr.write("web: " + (fmt % args) + "\n")

    @staticmethod
    def valid(academy, name):
        return academy in ACADEMIES and plain_name(name)

    def recording_path(self, academy, name):
        if not self.valid(academy, name):
            return None
        top = "www" if academy == "1" else "public_html"
        path = os.path.join(self.ftp_root, top, "academy_" + academy, "appstu", name)
        return path if os.path.isfile(path) else None

    def send_body(self, status, ctype, body, extra=()):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in extra:
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def not_found(self):
        self.send_body(404, "text/html; charset=utf-8", NOT_FOUND.encode("utf-8"))

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(url.path)
        if path == "/updatetext2.html":
            return self.send_body(200, "text/html; charset=utf-8", UPDATE_NOTES.encode("utf-8"))
        if path == "/play.php":
            query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
            academy = query.get("academy", [""])[0]
            name = query.get("file", [""])[0]
            # The page does not look for the file: like the academy's own
            # page it only names it; the recording URL answers 404 then.
            if not self.valid(academy, name):
                return self.not_found()
            src = "/recordings/%s/%s" % (academy, urllib.parse.quote(name))
            page = PLAY_PAGE.format(file=html.escape(name), src=html.escape(src))
            return self.send_body(200, "text/html; charset=utf-8", page.encode("utf-8"))
        m = re.fullmatch(r"/recordings/([^/]+)/([^/]+)", path)
        if m:
            file = self.recording_path(m.group(1), m.group(2))
            if file is None:
                return self.not_found()
            return self.send_file(file)
        return self.not_found()

    def send_file(self, file):
        with open(file, "rb") as f:
            data = f.read()
        ctype = TYPES.get(os.path.splitext(file)[1].lower(), "application/octet-stream")
        # Media elements ask for ranges to seek.
        m = re.fullmatch(r"bytes=(\d*)-(\d*)", self.headers.get("Range", "").strip())
        if m and (m.group(1) or m.group(2)):
            if m.group(1):
                start = int(m.group(1))
                end = int(m.group(2)) if m.group(2) else len(data) - 1
            else:
                start = max(0, len(data) - int(m.group(2)))
                end = len(data) - 1
            end = min(end, len(data) - 1)
            if start > end:
                return self.send_body(416, "text/plain", b"",
                                      [("Content-Range", "bytes */%d" % len(data))])
            return self.send_body(206, ctype, data[start:end + 1],
                                  [("Accept-Ranges", "bytes"),
                                   ("Content-Range", "bytes %d-%d/%d" % (start, end, len(data)))])
        return self.send_body(200, ctype, data, [("Accept-Ranges", "bytes")])


def main(argv):
    p = argparse.ArgumentParser(description="local academy web server")
    p.add_argument("--ftp-root", required=True)
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    args = p.parse_args(argv)

    Handler.ftp_root = os.path.abspath(args.ftp_root)
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, args.port_file)

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
