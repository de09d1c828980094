#!/usr/bin/env python3
"""One run of bench/academy_cluster/run.sh: the evening, with its fault.

Starts the simulated students (academy_student, one process each) at arrival
times drawn uniformly over the window, asks run.sh for the fault at the
busiest second (the file fault-go; run.sh writes fault-times when the servers
are all back), stops whatever still runs at the hard limit, then reads the
students' logs and checks every recording against the shared FTP folder, the
database and the student's disk. Prints the run's figures and appends them to
the results file; with --table, prints the table of all runs in that file.
"""
import argparse
import json
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "academy_load"))
from conduct import pct, sha256  # noqa: E402  (bench/academy_load's helpers)

# What the program shows the student for an outcome, as its windows do
# (gui/homework/homeworksave.cpp, app/coremessages.cpp, core/transfer/completion.h).
DB_GAVE_UP = "DB 접속에러입니다.잠시후에 다시 시도해주세요."
FTP_GAVE_UP = "FTP 접속에러입니다.잠시후에 다시 시도해주세요."
LOOKUP_FAILED = "2초후 저장버튼을 다시 눌러주세요."
UPLOAD_FAILED = "정상적으로 업로드되지 않았습니다.다시 저장버튼을 클릭해주세요."
NOT_STORED = "숙제 기록이 저장되지 않았습니다. 다시 저장버튼을 클릭해주세요."
SHORT = {DB_GAVE_UP: "DB error", FTP_GAVE_UP: "FTP error", LOOKUP_FAILED: "save again (lookup)",
         UPLOAD_FAILED: "not uploaded", NOT_STORED: "record not stored"}
# The length of the comparison window of the baseline, which has no fault.
NOMINAL_S = 20


def messages_for(op, outcome, detail):
    """The messages a student was shown for one step that did not end well."""
    shown = []
    if outcome == "db_gave_up":
        shown.append(DB_GAVE_UP)
    if outcome == "ftp_gave_up":
        shown.append(FTP_GAVE_UP)
    if op == "save":
        if detail.startswith("day record not read"):
            shown.append(LOOKUP_FAILED)
        elif detail.startswith("record not stored"):
            shown.append(NOT_STORED)
        elif outcome in ("not_arrived", "time_limit", "ftp_gave_up"):
            shown.append(UPLOAD_FAILED)
    elif outcome not in ("db_gave_up", "stale_read"):
        shown.append(f"{op} failed ({outcome})")
    return shown


class Db:
    """Root over the nodes' sockets, the first that answers."""

    def __init__(self, mariadb, sockets):
        self.mariadb, self.sockets = mariadb, sockets

    def rows(self, sql):
        last = ""
        for sock in self.sockets:
            p = subprocess.run([self.mariadb, "--no-defaults", f"--socket={sock}", "-uroot", "-N", "-B", "-e", sql],
                               capture_output=True, text=True)
            if p.returncode == 0:
                return [line.split("\t") for line in p.stdout.splitlines()]
            last = p.stderr
        raise RuntimeError("no node answers: " + last)


def run(args):
    db = Db(args.mariadb, args.db_sockets.split(","))
    folders = os.path.join(args.state, "students")
    shutil.rmtree(folders, ignore_errors=True)
    os.makedirs(folders)
    appstu = os.path.join(args.ftp_root, args.remote_root.lstrip("/"), "appstu")
    for f in os.listdir(appstu):
        os.remove(os.path.join(appstu, f))
    db.rows("delete from academy_load.app_list where m_appdate = curdate()")

    n = args.students
    rng = random.Random(args.seed * 7919 + n)
    t0 = int(time.time() * 1000) + 1000
    arrivals = sorted(t0 + int(rng.random() * args.window * 1000) for _ in range(n))
    end_at = t0 + int(args.window * 1000) + 40000
    hard_at = t0 + int(args.hard * 1000)
    busiest = None
    if args.fault != "none" and os.path.exists(args.busiest):
        with open(args.busiest) as f:
            busiest = float(f.read().strip())
    estimated = busiest is None
    if estimated:
        busiest = args.window / 2 + 12
    fault_at = t0 + int(busiest * 1000)
    config = os.path.join(args.state, "point.conf")
    with open(args.config) as f:
        base = f.read()
    with open(config, "w") as f:
        os.chmod(config, 0o600)
        f.write(base)
        f.write(f"folders={folders}\nseed={args.seed}\nend_at={end_at}\nthink_ms=2000\n"
                f"compression=30\nrecordings=2\nmin_s=30\nmax_s=120\n")
    go = os.path.join(args.state, "fault-go")
    print(f"\n== {args.fault}: {n} students over {args.window:.0f} s"
          + ("" if args.fault == "none" else
             f"; the fault at {busiest:.0f} s ({'estimated' if estimated else 'the baseline busiest second'})"))
    sys.stdout.flush()

    procs = {}
    killed = 0
    idx = 0
    asked = False
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    env.pop("MW_SECOND_MS", None)
    rusage0 = resource.getrusage(resource.RUSAGE_CHILDREN)
    try:
        while True:
            now = int(time.time() * 1000)
            while idx < n and arrivals[idx] - 300 <= now:
                procs[idx + 1] = subprocess.Popen([args.student, config, str(idx + 1), str(arrivals[idx])], env=env,
                                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                idx += 1
            if args.fault != "none" and not asked and now >= fault_at:
                open(go, "w").close()
                asked = True
            for k in [k for k, p in procs.items() if p.poll() is not None]:
                del procs[k]
            if idx >= n and not procs and (asked or args.fault == "none"):
                break
            if now >= hard_at:
                killed = len(procs)
                break
            time.sleep(0.02)
    finally:
        for p in procs.values():
            p.send_signal(signal.SIGKILL)
        for p in procs.values():
            p.wait()
    rusage1 = resource.getrusage(resource.RUSAGE_CHILDREN)

    fault_t0 = fault_t1 = None
    what = "none"
    if args.fault != "none":
        times = os.path.join(args.state, "fault-times")
        for _ in range(3000):
            if os.path.exists(times):
                break
            time.sleep(0.05)
        if os.path.exists(times):
            with open(times) as f:
                a, b, what = f.read().rstrip("\n").split("\t", 2)
            fault_t0, fault_t1 = int(a), int(b)
        else:
            what = "the fault did not report its end"
    else:
        fault_t0 = t0 + int(busiest * 1000)
        fault_t1 = fault_t0 + NOMINAL_S * 1000

    # The students' logs.
    saves, messages, errors, recs, saved = [], {}, {}, {}, set()
    unfinished, stale = 0, 0
    for i in range(1, n + 1):
        path = os.path.join(folders, f"s{i:05d}", "log")
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
        except OSError:
            lines = []
        open_ops = set()
        for line in lines:
            p = line.split("\t")
            if p[0] == "begin":
                open_ops.add(p[1])
            elif p[0] == "op" and len(p) >= 5:
                op, start, ms, outcome = p[1], int(p[2]), int(p[3]), p[4]
                detail = p[5] if len(p) > 5 else ""
                open_ops.discard(op)
                if op == "save":
                    saves.append((start, start + ms, ms, outcome))
                if outcome != "ok":
                    errors[(op, outcome, detail[:70])] = errors.get((op, outcome, detail[:70]), 0) + 1
                    stale += outcome == "stale_read"
                    for m in messages_for(op, outcome, detail):
                        messages[m] = messages.get(m, 0) + 1
            elif p[0] == "rec":
                recs[p[1]] = {"size": int(p[2]), "sha": p[3], "path": p[4]}
            elif p[0] == "saved":
                saved.add(p[1])
        unfinished += len(open_ops)

    # Every recording against the server, the records and the disk.
    rows = db.rows("select m_members, m_item1, m_item12, m_item13 from academy_load.app_list "
                   "where m_appdate = curdate()")
    slots, day_rows = {}, {}
    for r in rows:
        day_rows[r[0]] = day_rows.get(r[0], 0) + 1
        for name in r[1:]:
            if name and name != "NULL" and len(name) >= 3:
                slots[name] = slots.get(name, 0) + 1
    on_server, kept_local, lost, twice, orphans = 0, 0, [], [], 0
    for name, rec in recs.items():
        remote = os.path.join(appstu, name)
        whole = (os.path.isfile(remote) and os.path.getsize(remote) == rec["size"] and sha256(remote) == rec["sha"])
        if slots.get(name, 0) > 1:
            twice.append(f"{name}: named in {slots[name]} slots")
        if slots.get(name, 0) >= 1 and whole:
            on_server += 1
            if name not in saved and os.path.isfile(rec["path"]):
                # Stored, but the student was told otherwise; the next save
                # completes that record (counted with the saved ones).
                pass
        elif os.path.isfile(rec["path"]) and sha256(rec["path"]) == rec["sha"]:
            kept_local += 1
            if os.path.isfile(remote):
                orphans += 1
        else:
            lost.append(f"{name}: neither whole on the server with its record nor on the student's disk")
    extra_rows = sum(c - 1 for c in day_rows.values() if c > 1)

    def p95(sel):
        return pct([s[2] for s in sel], 95)

    before = [s for s in saves if s[1] < fault_t0]
    during = [s for s in saves if s[0] <= fault_t1 and s[1] >= fault_t0]
    after = [s for s in saves if s[0] > fault_t1]
    result = {
        "fault": args.fault, "what": what, "students": n, "killed": killed, "unfinished": unfinished,
        "fault_at_s": (fault_t0 - t0) / 1000.0, "back_after_s": (fault_t1 - fault_t0) / 1000.0,
        "busiest_estimated": estimated and args.fault != "none",
        "recordings": len(recs), "saved": on_server, "told_saved": len(saved), "kept_local": kept_local,
        "lost": len(lost), "lost_names": lost[:10], "twice": len(twice), "twice_names": twice[:10],
        "extra_day_rows": extra_rows, "orphans": orphans, "stale_reads": stale,
        "saves": len(saves), "saves_ok": sum(1 for s in saves if s[3] == "ok"),
        "p95_before": p95(before), "p95_during": p95(during), "p95_after": p95(after),
        "n_before": len(before), "n_during": len(during), "n_after": len(after),
        "messages": messages, "errors": [[op, k, d, c] for (op, k, d), c in sorted(errors.items(),
                                                                                  key=lambda x: -x[1])[:12]],
        "students_cpu_s": (rusage1.ru_utime + rusage1.ru_stime) - (rusage0.ru_utime + rusage0.ru_stime),
    }
    if args.fault == "none":
        # The busiest second: the one with the most saves under way.
        count = {}
        for s in saves:
            for sec in range((s[0] - t0) // 1000, (s[1] - t0) // 1000 + 1):
                count[sec] = count.get(sec, 0) + 1
        if count:
            sec = max(count, key=lambda k: (count[k], -k))
            result["busiest_s"] = sec
            result["busiest_saves"] = count[sec]
            with open(args.busiest, "w") as f:
                f.write(f"{sec}\n")
    with open(args.results, "a") as f:
        f.write(json.dumps(result, ensure_ascii=False) + "\n")
    print_run(result)
    return 0 if not lost and not twice and not extra_rows else 1


def ms(v):
    return "-" if v is None else (f"{v:.0f}" if v < 10000 else f"{v / 1000:.1f}s")


def print_run(r):
    if r["fault"] == "none":
        print(f"baseline: the busiest second {r.get('busiest_s', '-')} s after the first arrival "
              f"({r.get('busiest_saves', 0)} saves under way); before/during/after: around "
              f"[{r['fault_at_s']:.0f} s, +{NOMINAL_S} s]")
    else:
        print(f"fault: {r['what']}; at {r['fault_at_s']:.1f} s, all servers back {r['back_after_s']:.1f} s later")
    print(f"recordings {r['recordings']}: saved {r['saved']} (whole on the server, one slot; {r['told_saved']} "
          f"told so), not saved {r['kept_local']} (still on the disk; {r['orphans']} of them uploaded without a "
          f"record), LOST {r['lost']}, WRITTEN TWICE {r['twice']}, second rows of a day {r['extra_day_rows']}")
    print(f"saves {r['saves']} ({r['saves_ok']} ok); p95 before {ms(r['p95_before'])} ms ({r['n_before']}), "
          f"during {ms(r['p95_during'])} ms ({r['n_during']}), after {ms(r['p95_after'])} ms ({r['n_after']}); "
          f"stale homework lists {r['stale_reads']}; unfinished steps {r['unfinished']}, stopped at the limit "
          f"{r['killed']}")
    for m, c in sorted(r["messages"].items(), key=lambda x: -x[1]):
        print(f"  shown {c:4d} x {m}")
    for op, k, d, c in r["errors"][:8]:
        print(f"  {c:5d} x {op} {k}: {d}")
    for line in r["lost_names"] + r["twice_names"]:
        print("  " + line)
    sys.stdout.flush()


def table(path):
    rows = [json.loads(line) for line in open(path) if line.strip()]
    print("\n== the runs (p95 save ms before / during / after the fault: the saves that ended before it began,"
          " overlapped it until all servers were back, began after)")
    print(f"{'fault':13} {'made':>5} {'saved':>5} {'notSv':>5} {'lost':>4} {'twice':>5} {'p95 bef':>7} "
          f"{'during':>7} {'after':>7} {'back s':>6}  messages shown")
    bad = 0
    for r in rows:
        shown = ", ".join(f"{SHORT.get(m, m)} {c}" for m, c in sorted(r["messages"].items(), key=lambda x: -x[1]))
        back = "-" if r["fault"] == "none" else f"{r['back_after_s']:.0f}"
        print(f"{r['fault']:13} {r['recordings']:5d} {r['saved']:5d} {r['kept_local']:5d} {r['lost']:4d} "
              f"{r['twice'] + r['extra_day_rows']:5d} {ms(r['p95_before']):>7} {ms(r['p95_during']):>7} "
              f"{ms(r['p95_after']):>7} {back:>6}  {shown or '-'}")
        bad += bool(r["lost"] or r["twice"] or r["extra_day_rows"])
    print("made: recordings made; saved: whole on the server, named in exactly one slot; notSv: not saved, still on"
          " the student's disk (offered again); twice: named in two slots or a second row of the day")
    if not rows:
        print("academy_cluster: FAILED: no run gave results")
        return 1
    if bad:
        print(f"academy_cluster: FAILED: recordings lost or written twice in {bad} of {len(rows)} runs")
        return 1
    print(f"academy_cluster: no recording lost or written twice in {len(rows)} runs")
    return 0


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if len(sys.argv) == 3 and sys.argv[1] == "--table":
        return table(sys.argv[2])
    ap = argparse.ArgumentParser()
    for name in ("state", "student", "config", "fault", "ftp_root", "remote_root", "mariadb", "db_sockets", "results",
                 "busiest"):
        ap.add_argument("--" + name.replace("_", "-"), required=True)
    for name in ("seed", "students"):
        ap.add_argument("--" + name, type=int, required=True)
    for name in ("window", "hard"):
        ap.add_argument("--" + name, type=float, required=True)
    return run(ap.parse_args())


if __name__ == "__main__":
    sys.exit(main())
