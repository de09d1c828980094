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
    return verdict(rows)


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
