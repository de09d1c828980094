#!/usr/bin/python3
"""Writes the deployment files of an install folder for the local academy.

  write_install.py FOLDER [--db-a NAME] [--db-b NAME]

Reads the servers' coordinates from the environment (the lines of
STATE_DIR/env) and writes FOLDER/deployment.ini, readable by its owner only,
and FOLDER/update_domain. Profile A points at database --db-a (default
ACADEMY_DB_NAME_A), profile B at --db-b (default ACADEMY_DB_NAME_B); both
use the academy's one FTP server, A with account A, B with account B.
"""

import argparse
import os
import sys

BRANCHES = ("강남점", "분당점", "일산점", "목동점", "대치점")


def env(name, required=True):
    value = os.environ.get(name)
    if value is None and required:
        sys.exit("write_install: %s is not set (source STATE_DIR/env first)" % name)
    return value or ""


def quoted(value):
    # QSettings reads a double-quoted value verbatim apart from \\ and \".
    return '"' + value.replace("\\", "\\\\").replace('"', '\\"') + '"'


def db_tls():
    # The database's TLS as tools/academy/db/start.sh set it up (ACADEMY_TLS).
    mode = env("ACADEMY_DB_TLS", False) or "off"
    if mode == "off":
        return []
    return [("db_tls", mode), ("db_tls_ca", env("ACADEMY_DB_TLS_CA"))]


def ini(db_a, db_b):
    web = env("ACADEMY_WEB_URL")
    lines = []

    def section(name, items):
        lines.append("[%s]" % name)
        for key, value in items:
            lines.append("%s=%s" % (key, value if isinstance(value, int) else quoted(value)))
        lines.append("")

    for name, db, user, password, prefix in (
            ("profileA", db_a, "ACADEMY_FTP_USER_A", "ACADEMY_FTP_PASSWORD_A", "/www/academy_"),
            ("profileB", db_b, "ACADEMY_FTP_USER_B", "ACADEMY_FTP_PASSWORD_B", "/public_html/academy_")):
        section(name, [
            ("db_host", env("ACADEMY_DB_HOST")),
            ("db_port", int(env("ACADEMY_DB_PORT"))),
            ("db_user", env("ACADEMY_DB_USER")),
            ("db_password", env("ACADEMY_DB_PASSWORD")),
            ("db_name", db),
        ] + db_tls() + [
            ("ftp_host", "127.0.0.1"),
            ("ftp_port", int(env("ACADEMY_FTP_PORT"))),
            ("ftp_user", env(user)),
            ("ftp_password", env(password)),
            ("ftp_tls", env("ACADEMY_FTP_TLS", False) or "off"),
            ("ftp_tls_ca", env("ACADEMY_FTP_TLS_CA", False) or ""),
            ("remote_root_prefix", prefix),
            ("web_base_url", web),
        ])
    section("default_ftp", [
        ("host", "127.0.0.1"),
        ("port", int(env("ACADEMY_FTP_PORT"))),
        ("user", env("ACADEMY_FTP_DEFAULT_USER")),
        ("password", env("ACADEMY_FTP_DEFAULT_PASSWORD")),
        ("tls", env("ACADEMY_FTP_TLS", False) or "off"),
        ("tls_ca", env("ACADEMY_FTP_TLS_CA", False) or ""),
    ])
    section("web", [("default_base_url", web)])
    section("branches", [("branch%d" % (i + 1), b) for i, b in enumerate(BRANCHES)])
    update = []
    if env("ACADEMY_UPDATE_PORT", False):
        update.append(("port", int(env("ACADEMY_UPDATE_PORT"))))
    if env("ACADEMY_UPDATE_MARKER", False):
        update.append(("request_marker", env("ACADEMY_UPDATE_MARKER")))
    if env("ACADEMY_UPDATE_PUBLIC_KEY", False):
        update.append(("public_key", env("ACADEMY_UPDATE_PUBLIC_KEY")))
    section("update", update)
    section("programs", [("volume", "pavucontrol")])
    return "\n".join(lines)


def write_private(path, data):
    tmp = path + ".tmp"
    fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    try:
        os.fchmod(fd, 0o600)
        os.write(fd, data)
    finally:
        os.close(fd)
    os.replace(tmp, path)


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("folder")
    p.add_argument("--db-a")
    p.add_argument("--db-b")
    args = p.parse_args(argv)
    os.makedirs(args.folder, exist_ok=True)
    db_a = args.db_a or env("ACADEMY_DB_NAME_A")
    db_b = args.db_b or env("ACADEMY_DB_NAME_B")
    write_private(os.path.join(args.folder, "deployment.ini"), ini(db_a, db_b).encode("utf-8"))
    with open(os.path.join(args.folder, "update_domain"), "w") as f:
        f.write("127.0.0.1")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
