#!/usr/bin/python3
"""Builds the FTP tree of the local academy.

  build_tree.py --root DIR [--socket SOCK --db-a NAME --db-b NAME]

Makes the folders of both server profiles under DIR:
  www/academy_1/{appstu,datastu,mess}             profile A (branch 1)
  public_html/academy_{2..5}/{appstu,datastu,mess} profile B (branches 2-5)
  public_html/{appstu,datastu,mess}                the root used before login

With a database socket it also makes every file that the demo rows name:
recordings of app_list (short WAVE files), materials of da_list and
attachments of mess_list, each as large as the row's size in KB says. The
rows of the profile A database go under www/, those of profile B under
public_html/, in the folder of the row's m_academy. The names come from
the database, so they are checked to be plain file names first.
"""

import argparse
import math
import os
import struct
import subprocess
import sys
import zlib

PROFILES = (("www", "db_a", (1,)), ("public_html", "db_b", (2, 3, 4, 5)))
SUBFOLDERS = ("appstu", "datastu", "mess")


def plain_name(name):
    return (bool(name) and name not in (".", "..") and "/" not in name
            and "\\" not in name and "\0" not in name and ".." not in name)


def seed_of(name):
    return zlib.crc32(name.encode("utf-8"))


def filler(name, length):
    """Deterministic bytes that do not compress away."""
    out = bytearray()
    x = seed_of(name) or 1
    while len(out) < length:
        x = (1103515245 * x + 12345) & 0x7FFFFFFF
        out.append((x >> 16) & 0xFF)
    return bytes(out[:length])


def wave(name, seconds=1.0, rate=11025, channels=2):
    # The recorder's format: PCM, 2 channels, 16 bits, 11 025 Hz.
    freq = 220 + seed_of(name) % 440
    frames = int(rate * seconds)
    data = bytearray()
    for i in range(frames):
        v = int(9000 * math.sin(2 * math.pi * freq * i / rate))
        data += struct.pack("<h", v) * channels
    block = channels * 2
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate,
                                    rate * block, block, 16)
    header += b"data" + struct.pack("<I", len(data))
    return header + bytes(data)


def pdf(name, size):
    text = "Merrowind demo material: %s" % name.encode("ascii", "replace").decode()
    text = text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")
    content = ("BT /F1 18 Tf 60 760 Td (%s) Tj ET" % text).encode("latin-1")

    def build(pad):
        objs = [
            b"<< /Type /Catalog /Pages 2 0 R >>",
            b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
            b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
            b"/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
            b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
            b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            b"<< /Length %d >>\nstream\n" % pad + filler(name, pad) + b"\nendstream",
        ]
        out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
        offsets = []
        for i, body in enumerate(objs, 1):
            offsets.append(len(out))
            out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
        xref = len(out)
        out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
        for off in offsets:
            out += b"%010d 00000 n \n" % off
        out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
            len(objs) + 1, xref)
        return bytes(out)

    pad = 0
    for _ in range(3):
        grow = size - len(build(pad))
        if grow == 0:
            break
        pad = max(0, pad + grow)
    return build(pad)


def mp3(name, size):
    # Frames of MPEG-1 layer III, 128 kbit/s, 44.1 kHz, all-zero side
    # information: players decode them as silence.
    frame = b"\xff\xfb\x90\x64" + bytes(417 - 4)
    count = max(1, size // len(frame))
    return (frame * count + bytes(size))[:max(size, len(frame))]


def text_file(name, size):
    body = ("학원 자료 예시 파일입니다. (%s)\n" % name).encode("utf-8")
    return (body * (size // len(body) + 1))[:size]


def material(name, kb):
    """A file whose size in whole KB is kb."""
    size = kb * 1024 + 300 if kb > 0 else 300
    ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
    if ext == "pdf":
        return pdf(name, size)
    if ext == "mp3":
        return mp3(name, size)
    if ext == "wav":
        return wave(name)
    if ext == "txt":
        return text_file(name, size)
    return filler(name, size)


def query(args, db, sql):
    cmd = ["mariadb", "--no-defaults", "--socket=" + args.socket, "-u" + args.db_user,
           "--default-character-set=utf8mb4", "-N", "-B", db, "-e", sql]
    if args.db_password:
        cmd.insert(4, "-p" + args.db_password)
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        rows.append([None if v == "NULL" else v for v in line.split("\t")])
    return rows


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def place(root, top, academy, sub, name, data_of):
    if not (academy or "").isdigit() or not plain_name(name or ""):
        if name:
            print("build_tree: skipped %r of academy %r" % (name, academy), file=sys.stderr)
        return 0
    folder = os.path.join(root, top, "academy_" + str(int(academy)), sub)
    os.makedirs(folder, exist_ok=True)
    write(os.path.join(folder, name), data_of())
    return 1


def to_kb(text):
    try:
        return max(0, int(text or "0"))
    except ValueError:
        return 1


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--socket")
    p.add_argument("--db-user", default="root")
    p.add_argument("--db-password", default="")
    p.add_argument("--db-a")
    p.add_argument("--db-b")
    args = p.parse_args(argv)

    root = os.path.abspath(args.root)
    for top, _, academies in PROFILES:
        for n in academies:
            for sub in SUBFOLDERS:
                os.makedirs(os.path.join(root, top, "academy_%d" % n, sub), exist_ok=True)
    for sub in SUBFOLDERS:
        os.makedirs(os.path.join(root, "public_html", sub), exist_ok=True)

    if not args.socket:
        return 0

    made = 0
    for top, key, _ in PROFILES:
        db = getattr(args, key)
        if not db:
            continue
        for academy, *names in query(args, db, "select m_academy,m_item1,m_item12,m_item13 from app_list"):
            for n in names:
                if n and len(n) >= 3:
                    made += place(root, top, academy, "appstu", n, lambda n=n: wave(n))
        for row in query(args, db, "select m_academy,m_file1,m_size1,m_file2,m_size2,"
                                   "m_file3,m_size3 from da_list"):
            academy = row[0]
            for name, kb in ((row[1], row[2]), (row[3], row[4]), (row[5], row[6])):
                if name:
                    made += place(root, top, academy, "datastu", name,
                                  lambda n=name, k=kb: material(n, to_kb(k)))
        for academy, name, kb in query(args, db, "select m_academy,m_file1,m_size1 from mess_list"):
            if name:
                made += place(root, top, academy, "mess", name,
                              lambda n=name, k=kb: material(n, to_kb(k)))
    print("build_tree: %d files under %s" % (made, root))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
