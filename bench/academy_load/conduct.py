#!/usr/bin/env python3
"""The load points of bench/academy_load/run.sh against servers that run.

For each number of students: starts the simulated students (academy_student,
one process each, as each student runs his own copy of the program) at
arrival times drawn uniformly over the arrival window, samples the servers
while they work, stops whatever still runs at the point's hard limit, then
reads the students' logs and checks every recording against the server and
the student's disk. Prints the point's tables and appends the point to the
results file (JSON lines) that report.py turns into the curve.
"""
import argparse
import hashlib
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import threading
import time

CLK = os.sysconf("SC_CLK_TCK")
OPS = ["login", "save", "homework_list", "materials", "messages"]
KINDS = ["db_gave_up", "ftp_gave_up", "not_arrived", "time_limit", "statement_failed", "stale_read", "no_login",
         "unfinished"]


def proc_times(pid, children=False):
    """utime+stime (and, with children, the reaped children's) of pid, in seconds."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    ticks = int(fields[11]) + int(fields[12])
    if children:
        ticks += int(fields[13]) + int(fields[14])
    return ticks / CLK


def descendants(root):
    """Pids below root (the FTP server's sessions)."""
    kids = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            continue
        kids.setdefault(ppid, []).append(int(name))
    out, todo = [], [root]
    while todo:
        for k in kids.get(todo.pop(), []):
            out.append(k)
            todo.append(k)
    return out


def tcp_counts(ports):
    """ESTABLISHED connections whose server side is one of ports, and all TIME_WAIT sockets."""
    est = {p: 0 for p in ports}
    tw = 0
    for name in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(name) as f:
                next(f)
                for line in f:
                    parts = line.split(None, 4)
                    state = parts[3]
                    if state == "06":
                        tw += 1
                    elif state == "01":
                        port = int(parts[1].rsplit(":", 1)[1], 16)
                        if port in est:
                            est[port] += 1
        except OSError:
            pass
    return est, tw


def received_bytes():
    """Bytes received on every interface but lo: what came in over the students' lines."""
    total = 0
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            name, data = line.split(":", 1)
            if name.strip() != "lo":
                total += int(data.split()[0])
    return total


def read_lines(path):
    """run.sh --lines: each student's namespace and line class (lines.py's map)."""
    lines = {}
    if path:
        with open(path) as f:
            for row in f:
                i, ns, cls, _ = row.rstrip("\n").split("\t")
                lines[int(i)] = (ns, cls)
    return lines


def listen_drops():
    """The kernel's count of connections that found a listen queue full (all sockets)."""
    with open("/proc/net/netstat") as f:
        lines = f.read().splitlines()
    for names, values in zip(lines[::2], lines[1::2]):
        if names.startswith("TcpExt:"):
            table = dict(zip(names.split()[1:], values.split()[1:]))
            return int(table.get("ListenOverflows", 0)), int(table.get("ListenDrops", 0))
    return 0, 0


class DbStatus:
    """One long-lived root session on the socket that answers status questions."""

    def __init__(self, mariadb, socket):
        self.p = subprocess.Popen([mariadb, "--no-defaults", f"--socket={socket}", "-uroot", "-N", "-B", "-n", "-f"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.lock = threading.Lock()

    def ask(self, statement, lines):
        with self.lock:
            self.p.stdin.write(statement + ";\nselect 'END';\n")
            self.p.stdin.flush()
            out = []
            while True:
                line = self.p.stdout.readline()
                if not line or line.strip() == "END":
                    break
                out.append(line.rstrip("\n").split("\t"))
            return out

    def status(self):
        rows = self.ask("show global status where Variable_name in ('Threads_connected','Max_used_connections',"
                        "'Connections','Aborted_connects','Threads_created','Connection_errors_max_connections',"
                        "'Threads_running')", 7)
        return {r[0]: int(r[1]) for r in rows if len(r) == 2}

    def close(self):
        self.p.stdin.close()
        self.p.wait()


class Sampler(threading.Thread):
    def __init__(self, args, db):
        super().__init__(daemon=True)
        self.args, self.db = args, db
        self.stop = threading.Event()
        self.samples = []

    def snapshot(self):
        t = time.time()
        db_cpu = proc_times(self.args.db_pid)
        ftp_cpu = proc_times(self.args.ftp_pid, children=True) + sum(proc_times(p) for p in descendants(self.args.ftp_pid))
        est, tw = tcp_counts([self.args.db_port, self.args.ftp_port])
        st = self.db.status()
        return {"t": t, "rx": received_bytes() if self.args.lines else 0, "db_cpu": db_cpu, "ftp_cpu": ftp_cpu, "db_tcp": est[self.args.db_port],
                "ftp_sessions": est[self.args.ftp_port], "time_wait": tw, "threads_connected": st.get("Threads_connected", 0),
                "threads_running": st.get("Threads_running", 0),
                "refused": st.get("Connection_errors_max_connections", 0), "connects": st.get("Connections", 0)}

    def run(self):
        while not self.stop.is_set():
            self.samples.append(self.snapshot())
            self.stop.wait(0.5)


def pct(values, p):
    if not values:
        return None
    v = sorted(values)
    k = (len(v) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(v) - 1)
    return v[lo] + (v[hi] - v[lo]) * (k - lo)


def busiest(times, width):
    """The most of times (ms) that fall within any width ms."""
    times = sorted(times)
    best, lo = 0, 0
    for hi, t in enumerate(times):
        while t - times[lo] >= width:
            lo += 1
        best = max(best, hi - lo + 1)
    return best


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def run_point(args, n, db):
    folders = os.path.join(args.state, "students")
    shutil.rmtree(folders, ignore_errors=True)
    os.makedirs(folders)
    appstu = os.path.join(args.ftp_root, args.remote_root.lstrip("/"), "appstu")
    for f in os.listdir(appstu):
        os.remove(os.path.join(appstu, f))
    # Each point starts from the seeded rows, with counters and host cache fresh.
    db.ask("delete from academy_load.app_list where m_appdate = curdate()", 0)
    db.ask("flush status", 0)
    db.ask("flush hosts", 0)

    behind = read_lines(args.lines)
    rng = random.Random(args.seed * 7919 + n)
    t0 = int(time.time() * 1000) + 1000
    arrivals = sorted(t0 + int(rng.random() * args.window * 1000) for _ in range(n))
    end_at = t0 + int(args.window * 1000) + args.session_ms
    hard_at = t0 + int(args.hard * 1000)
    config = os.path.join(args.state, "point.conf")
    with open(args.config) as f:
        base = f.read()
    with open(config, "w") as f:
        os.chmod(config, 0o600)
        f.write(base)
        f.write(f"folders={folders}\nseed={args.seed}\nend_at={end_at}\nthink_ms={args.think * 1000:.0f}\n"
                f"compression={args.compression}\nrecordings={args.recordings}\nmin_s=30\nmax_s=120\n")

    drops0 = listen_drops()
    status0 = db.status()
    sampler = Sampler(args, db)
    base_sample = sampler.snapshot()
    sampler.start()
    procs = {}
    killed = 0
    rusage0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    idx = 0
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("MW_SECOND_MS", None)
    while True:
        now = int(time.time() * 1000)
        # Each student is started a little before his arrival and waits for it.
        while idx < n and arrivals[idx] - 300 <= now:
            # Behind his line (run.sh --lines), in the namespace of his own.
            prefix = ["nsenter", f"--net={behind[idx + 1][0]}", "--"] if behind else []
            procs[idx + 1] = subprocess.Popen(prefix + [args.student, config, str(idx + 1), str(arrivals[idx])], env=env,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            idx += 1
        for k in [k for k, p in procs.items() if p.poll() is not None]:
            del procs[k]
        if idx >= n and not procs:
            break
        if now >= hard_at:
            for p in procs.values():
                p.send_signal(signal.SIGKILL)
            for p in procs.values():
                p.wait()
            killed = len(procs)
            procs.clear()
            break
        time.sleep(0.02)
    finished = time.time()
    time.sleep(0.6)
    sampler.stop.set()
    sampler.join()
    last = sampler.snapshot()
    rusage1 = resource.getrusage(resource.RUSAGE_CHILDREN)
    status = db.status()
    drops1 = listen_drops()

    # The students' logs.
    ops = {o: [] for o in OPS}
    errors = {o: {k: 0 for k in KINDS} for o in OPS}
    details = {}
    recs, saved = {}, set()
    by_class = {}
    save_starts = []
    first, lastend = None, None
    for i in range(1, n + 1):
        path = os.path.join(folders, f"s{i:05d}", "log")
        open_ops = {}
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        for line in lines:
            p = line.split("\t")
            if p[0] == "begin":
                open_ops[p[1]] = int(p[2])
                first = int(p[2]) if first is None else min(first, int(p[2]))
            elif p[0] == "op" and len(p) >= 5:
                op, start, ms, outcome = p[1], int(p[2]), int(p[3]), p[4]
                open_ops.pop(op, None)
                lastend = start + ms if lastend is None else max(lastend, start + ms)
                if op not in ops:
                    continue
                ops[op].append((ms, outcome))
                if op == "save":
                    save_starts.append(start)
                if behind and op in ("login", "save"):
                    by_class.setdefault(behind[i][1], {"login": [], "save": []})[op].append((ms, outcome))
                if outcome != "ok":
                    errors[op][outcome] = errors[op].get(outcome, 0) + 1
                    d = (p[5] if len(p) > 5 else "")[:70]
                    details[(op, outcome, d)] = details.get((op, outcome, d), 0) + 1
            elif p[0] == "rec":
                recs[p[1]] = {"size": int(p[2]), "sha": p[3], "path": p[4], "student": i}
            elif p[0] == "saved":
                saved.add(p[1])
        for op in open_ops:
            if op in errors:
                errors[op]["unfinished"] += 1

    # Every saved recording on the server whole and in its record; every
    # other one still on its student's disk.
    rows = db.ask("select m_members, m_item1, m_item12, m_item13 from academy_load.app_list "
                  "where m_appdate = curdate()", 0)
    recorded = set()
    for r in rows:
        for name in r[1:]:
            if name and name != "NULL":
                recorded.add((r[0], name))
    lost, kept_local, on_server, orphans = [], 0, 0, 0
    for name, rec in recs.items():
        member = name.split("_", 1)[0]
        remote = os.path.join(appstu, name)
        if name in saved:
            ok = (os.path.isfile(remote) and os.path.getsize(remote) == rec["size"] and sha256(remote) == rec["sha"]
                  and (member, name) in recorded)
            if ok:
                on_server += 1
            else:
                lost.append(f"{name}: saved but not whole on the server with its record")
        else:
            if os.path.isfile(rec["path"]) and sha256(rec["path"]) == rec["sha"]:
                kept_local += 1
            else:
                lost.append(f"{name}: not saved and not on the student's disk")
            if os.path.isfile(remote):
                orphans += 1

    span = max(1e-3, ((lastend or 0) - (first or 0)) / 1000.0)
    dt = max(1e-3, last["t"] - base_sample["t"])
    peaks = {}
    samples = sampler.samples
    for key in ("db_tcp", "ftp_sessions", "time_wait", "threads_connected", "threads_running"):
        peaks[key] = max([s[key] for s in samples] + [0])
    # While anybody was there: from the first arrival to the last step's end.
    busy = [s for s in samples if (first or 0) <= s["t"] * 1000 <= (lastend or 0)]
    sessions_mean = sum(s["ftp_sessions"] for s in busy) / len(busy) if busy else 0.0
    def cpu_peak(key):
        best = 0.0
        for a, b in zip(samples, samples[2:]):
            if b["t"] > a["t"]:
                best = max(best, (b[key] - a[key]) / (b["t"] - a["t"]))
        return best
    def per_second(key):
        """The samples' deltas of a counter, per second."""
        return [round((b[key] - a[key]) / (b["t"] - a["t"]), 1) for a, b in zip(samples, samples[1:]) if b["t"] > a["t"]]
    refused = per_second("refused")
    result = {
        "refused_per_s": refused, "connects_per_s": per_second("connects"),
        "profile": args.profile, "students": n, "span_s": span, "killed": killed,
        "wall_s": finished - t0 / 1000.0,
        "ops": {}, "errors": errors, "lines": bool(behind),
        "ftp_sessions_mean": sessions_mean,
        "rx_mbit_avg": (last["rx"] - base_sample["rx"]) * 8 / 1e6 / span,
        "rx_mbit_peak": max([r * 8 / 1e6 for r in per_second("rx")] + [0]),
        "save_ms_mean": (sum(ms for ms, _ in ops["save"]) / len(ops["save"])) if ops["save"] else 0,
        "saves_per_s_peak": busiest(save_starts, 10000) / 10.0,
        "classes": {c: {op: {"count": len(v), "ok": sum(1 for _, o in v if o == "ok"),
                             "p50": pct([ms for ms, _ in v], 50), "p95": pct([ms for ms, _ in v], 95),
                             "mean": sum(ms for ms, _ in v) / len(v) if v else None}
                        for op, v in d.items()} for c, d in sorted(by_class.items())},
        "details": [[op, k, d, c] for (op, k, d), c in sorted(details.items(), key=lambda x: -x[1])[:12]],
        "db_cpu_s": last["db_cpu"] - base_sample["db_cpu"], "ftp_cpu_s": last["ftp_cpu"] - base_sample["ftp_cpu"],
        "db_cpu_avg": (last["db_cpu"] - base_sample["db_cpu"]) / dt, "db_cpu_peak": cpu_peak("db_cpu"),
        "ftp_cpu_avg": (last["ftp_cpu"] - base_sample["ftp_cpu"]) / dt, "ftp_cpu_peak": cpu_peak("ftp_cpu"),
        "client_cpu_s": (rusage1.ru_utime + rusage1.ru_stime) - (rusage0.ru_utime + rusage0.ru_stime),
        "max_used_connections": status.get("Max_used_connections", 0),
        "threads_connected_peak": peaks["threads_connected"], "threads_running_peak": peaks["threads_running"],
        "db_tcp_peak": peaks["db_tcp"], "ftp_sessions_peak": peaks["ftp_sessions"], "time_wait_peak": peaks["time_wait"],
        "db_connections": status.get("Connections", 0) - status0.get("Connections", 0),
        "refused_max_connections": status.get("Connection_errors_max_connections", 0)
        - status0.get("Connection_errors_max_connections", 0),
        "aborted_connects": status.get("Aborted_connects", 0) - status0.get("Aborted_connects", 0),
        "listen_overflows": drops1[0] - drops0[0],
        "recordings": len(recs), "saved": len(saved), "on_server": on_server, "kept_local": kept_local,
        "orphans": orphans, "lost": lost[:20], "lost_count": len(lost),
    }
    for op in OPS:
        lat = [ms for ms, _ in ops[op]]
        okc = sum(1 for _, o in ops[op] if o == "ok")
        result["ops"][op] = {"count": len(lat), "ok": okc, "per_s": okc / span, "p50": pct(lat, 50),
                             "p95": pct(lat, 95), "p99": pct(lat, 99)}
    return result


def fmt_ms(v):
    return "-" if v is None else (f"{v:.0f}" if v < 10000 else f"{v / 1000:.1f}s")


def print_point(r):
    print(f"\n== {r['profile']} settings, {r['students']} students: active {r['span_s']:.0f} s"
          f"{', ' + str(r['killed']) + ' stopped at the hard limit' if r['killed'] else ''}")
    short = {"db_gave_up": "dbGaveUp", "ftp_gave_up": "ftpGaveUp", "not_arrived": "notArr", "time_limit": "timeLim",
             "statement_failed": "stmtFail", "stale_read": "stale", "no_login": "noLogin", "unfinished": "unfin"}
    print(f"{'operation':14} {'done':>5} {'ok/s':>6} {'p50 ms':>7} {'p95 ms':>7} {'p99 ms':>7}  errors")
    for op, o in r["ops"].items():
        errs = ", ".join(f"{short[k]} {v}" for k, v in r["errors"][op].items() if v)
        print(f"{op:14} {o['count']:5d} {o['per_s']:6.1f} {fmt_ms(o['p50']):>7} {fmt_ms(o['p95']):>7} "
              f"{fmt_ms(o['p99']):>7}  {errs or '-'}")
    print(f"MariaDB: CPU {r['db_cpu_avg']:.2f} cores avg, {r['db_cpu_peak']:.2f} peak; Max_used_connections "
          f"{r['max_used_connections']}, Threads_connected peak {r['threads_connected_peak']}, "
          f"connects {r['db_connections']}, refused (max_connections) {r['refused_max_connections']}")
    print(f"vsftpd:  CPU {r['ftp_cpu_avg']:.2f} cores avg, {r['ftp_cpu_peak']:.2f} peak; sessions peak "
          f"{r['ftp_sessions_peak']}; connects that found a full listen queue {r['listen_overflows']}")
    if r["refused_max_connections"]:
        print(f"MariaDB refused connects per second, every half second: "
              f"{' '.join(str(int(v)) for v in r['refused_per_s'][:80])}")
    print(f"machine: TIME_WAIT sockets peak {r['time_wait_peak']}; students' CPU {r['client_cpu_s']:.0f} s")
    if r.get("lines"):
        print(f"lines: FTP sessions open at once {r['ftp_sessions_mean']:.1f} on average, {r['ftp_sessions_peak']} at"
              f" most; into the servers {r['rx_mbit_avg']:.0f} Mbit/s on average, {r['rx_mbit_peak']:.0f} at the"
              f" busiest half second; saves {r['ops']['save']['count'] / r['span_s']:.2f}/s"
              f" ({r['saves_per_s_peak']:.1f}/s in the busiest 10 s) of {r['save_ms_mean'] / 1000:.1f} s on average")
        for c, d in r["classes"].items():
            lo, sv = d["login"], d["save"]
            print(f"  line {c:9}: login {lo['ok']}/{lo['count']} p50 {fmt_ms(lo['p50'])} p95 {fmt_ms(lo['p95'])};"
                  f" save {sv['ok']}/{sv['count']} p50 {fmt_ms(sv['p50'])} p95 {fmt_ms(sv['p95'])}")
    print(f"recordings: {r['recordings']} made, {r['saved']} saved and {r['on_server']} of them whole on the server "
          f"with their record; {r['kept_local']} not saved, still on the student's disk; {r['orphans']} uploaded "
          f"without a record; LOST {r['lost_count']}")
    for line in r["lost"]:
        print("  lost: " + line)
    for op, k, d, c in r["details"][:6]:
        print(f"  {c:5d} x {op} {k}: {d}")
    sys.stdout.flush()


def main():
    ap = argparse.ArgumentParser()
    for name in ("state", "student", "config", "profile", "ftp_root", "remote_root", "mariadb", "db_socket", "results"):
        ap.add_argument("--" + name.replace("_", "-"), required=True)
    for name in ("db_pid", "ftp_pid", "db_port", "ftp_port", "seed", "recordings", "session_ms"):
        ap.add_argument("--" + name.replace("_", "-"), type=int, required=True)
    for name in ("window", "hard", "think", "compression"):
        ap.add_argument("--" + name, type=float, required=True)
    ap.add_argument("--lines", help="lines.py's map: each student behind a line of his own")
    ap.add_argument("points", type=int, nargs="+")
    args = ap.parse_args()
    db = DbStatus(args.mariadb, args.db_socket)
    try:
        for n in args.points:
            r = run_point(args, n, db)
            print_point(r)
            with open(args.results, "a") as f:
                f.write(json.dumps(r) + "\n")
    finally:
        db.close()


if __name__ == "__main__":
    main()
