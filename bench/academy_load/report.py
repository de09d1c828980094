#!/usr/bin/env python3
"""The curves of bench/academy_load/run.sh: one line per load point and settings."""
import json
import sys


def ms(v):
    return "-" if v is None else (f"{v:.0f}" if v < 10000 else f"{v / 1000:.1f}s")


def main():
    rows = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
    print("\n== the curve (ok/s: operations that ended well per second of the point's active time;"
          " errors: operations that did not)")
    print(f"{'settings':8} {'stud':>5} {'ok/s':>6} {'login p95':>9} {'save p50':>8} {'save p95':>8} {'save p99':>8} "
          f"{'list p95':>8} {'errors':>6} {'gaveUp':>6} {'DB cpu':>6} {'FTP cpu':>7} {'DBmaxU':>6} {'FTPses':>6} "
          f"{'saved':>5} {'lost':>4}")
    for r in rows:
        ok = sum(o["ok"] for o in r["ops"].values())
        errors = sum(sum(e.values()) for e in r["errors"].values())
        gave_up = sum(e.get("db_gave_up", 0) + e.get("ftp_gave_up", 0) for e in r["errors"].values())
        s, l, h = r["ops"]["save"], r["ops"]["login"], r["ops"]["homework_list"]
        print(f"{r['profile']:8} {r['students']:5d} {ok / r['span_s']:6.1f} {ms(l['p95']):>9} {ms(s['p50']):>8} "
              f"{ms(s['p95']):>8} {ms(s['p99']):>8} {ms(h['p95']):>8} {errors:6d} {gave_up:6d} "
              f"{r['db_cpu_peak']:6.2f} {r['ftp_cpu_peak']:7.2f} {r['max_used_connections']:6d} "
              f"{r['ftp_sessions_peak']:6d} {r['saved']:5d} {r['lost_count']:4d}")
    print("DB cpu / FTP cpu: the server's busiest second, in cores; DBmaxU: MariaDB's Max_used_connections;"
          " FTPses: most FTP sessions open at once")
    lines(rows)
    return verdict(rows)


def lines(rows):
    """The points behind lines (run.sh --lines): sessions, traffic and saves by line class."""
    rows = [r for r in rows if r.get("lines")]
    if not rows:
        return
    classes = sorted({c for r in rows for c in r["classes"]}, key=lambda c: int(c.split("M")[0]))
    print("\n== behind lines (saves/s: saves begun per second, busiest 10 s; save: mean s; ses avg/max: FTP"
          " sessions open at once; in Mbit/s: into the servers, average / busiest half second)")
    head = f"{'settings':8} {'stud':>5} {'saves/s':>7} {'save':>5} {'ses avg':>7} {'ses max':>7} {'in avg':>6} {'in max':>6}"
    head += "".join(f" {c + ' p95':>14}" for c in classes)
    print(head + f" {'FTP cpu':>7} {'saved':>5} {'disk':>4} {'lost':>4}  errors")
    for r in rows:
        kinds = {}
        for e in r["errors"].values():
            for k, v in e.items():
                if v:
                    kinds[k] = kinds.get(k, 0) + v
        line = (f"{r['profile']:8} {r['students']:5d} {r.get('saves_per_s_peak', 0):7.1f} {r['save_ms_mean'] / 1000:5.1f}"
                f" {r['ftp_sessions_mean']:7.1f} {r['ftp_sessions_peak']:7d} {r['rx_mbit_avg']:6.0f} {r['rx_mbit_peak']:6.0f}")
        line += "".join(f" {ms(r['classes'].get(c, {}).get('save', {}).get('p95')):>14}" for c in classes)
        line += (f" {r['ftp_cpu_peak']:7.2f} {r['saved']:5d} {r['kept_local']:4d} {r['lost_count']:4d}  "
                 + (", ".join(f"{k} {v}" for k, v in sorted(kinds.items(), key=lambda x: -x[1])) or "-"))
        print(line)
    print("saved: recordings saved, whole on the server with their record; disk: not saved, still on the"
          " student's disk; lost: neither")


def verdict(rows):
    """Says whether every operation ended well; 1 when any did not or a recording was lost."""
    bad = []
    for r in rows:
        failed = {op: sum(e.values()) for op, e in r["errors"].items() if sum(e.values())}
        kinds = {}
        for e in r["errors"].values():
            for k, v in e.items():
                if v:
                    kinds[k] = kinds.get(k, 0) + v
        if not failed and not r["lost_count"] and r["saved"] == r["recordings"] and r["recordings"]:
            continue
        what = ", ".join(f"{op} {n}" for op, n in failed.items()) or "none"
        why = ", ".join(f"{k} {v}" for k, v in sorted(kinds.items(), key=lambda x: -x[1]))
        bad.append(f"  {r['profile']} settings, {r['students']} students: failed operations {what}"
                   f"{' (' + why + ')' if why else ''}; recordings saved {r['saved']} of {r['recordings']},"
                   f" lost {r['lost_count']}")
    if not rows:
        print("\nacademy_load: FAILED: no point gave results")
        return 1
    if bad:
        print(f"\nacademy_load: FAILED: operations failed at {len(bad)} of {len(rows)} points:")
        print("\n".join(bad))
        return 1
    print(f"\nacademy_load: every operation of all {len(rows)} points ended well, every recording saved")
    return 0


if __name__ == "__main__":
    sys.exit(main())
