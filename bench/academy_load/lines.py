#!/usr/bin/env python3
"""Each simulated student of bench/academy_load/run.sh --lines behind a line of his own.

Runs in the run's own network namespace, where the servers listen on
SERVER (an address on lo). Every student gets a namespace of his own with
one address, joined to the servers by a line of one of the classes below:
its upload rate and download rate are token buckets (tc tbf) on the
student's own interfaces, so that his upload holds its FTP session as long
as it would at home; its round trip is a delay of vde2's wirefilter (this
kernel has no netem) on the way back to the student.

    server ns                 line group ns                 student ns
    lo SERVER  <-- uGs == uGc (upload, in the kernel)  <-- br0 == sI -- eth0 (tbf: upload rate)
    wGs (vde) -- wirefilter: round trip --> wGc (vde) --> br0 -- sI (tbf: download rate) --> eth0

The data of an upload goes the kernel's way; only what comes back (the
acknowledgements, the servers' replies) passes the wirefilter, which
delays it by the whole round trip. A few students of one class share one
line group (and so one wirefilter, whose CPU is the limit, not its rate).
With --nat every student's connection reaches the servers from one address
(NAT on the servers' side: an academy's room behind one router).

    lines.py --students N --state DIR --server ADDR --map FILE [--nat ADDR]

Builds the lines, writes FILE (one line per student: index, namespace,
class, address), prints "ready" and holds them until its standard input
ends or it is told to end; everything it started ends with it (their
parent's death ends them).
"""
import argparse
import ctypes
import os
import signal
import subprocess
import sys
import time

# name, upload Mbit/s, download Mbit/s, round trip ms, students per line group
CLASSES = [
    ("2M/150ms", 2, 16, 150, 50),
    ("10M/60ms", 10, 50, 60, 25),
    ("50M/20ms", 50, 200, 20, 5),
]

PR_SET_PDEATHSIG = 1
libc = ctypes.CDLL(None, use_errno=True)


def die_with_parent():
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


started = []


def launch(argv, **kw):
    p = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                         preexec_fn=die_with_parent, **kw)
    started.append(p)
    return p


def run(argv, text=None):
    r = subprocess.run(argv, input=text, capture_output=True, text=True)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(argv[:4])}...: {r.stderr.strip()[:300]}")
    return r.stdout


def ns_of(path):
    try:
        return os.readlink(path)
    except OSError:
        return ""


def holder():
    """A process that holds a new network namespace; its namespace's path."""
    own = ns_of("/proc/self/ns/net")
    p = launch(["unshare", "--net", "--", "sleep", "infinity"])
    path = f"/proc/{p.pid}/ns/net"
    for _ in range(200):
        its = ns_of(path)
        if its and its != own:
            return p, path
        time.sleep(0.01)
    raise RuntimeError("a namespace was not made")


def inside(ns):
    return ["nsenter", f"--net={ns}", "--"]


def link_exists(prefix, name):
    return subprocess.run(prefix + ["ip", "link", "show", name], capture_output=True).returncode == 0


def wait_for(test, what, seconds=5.0):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.02)
    return False


def tbf(dev, mbit):
    # The bucket holds 10 ms at the rate (at least a few full frames), the
    # queue 100 ms more, as a home router's.
    burst = max(15000, mbit * 1000000 // 8 // 100)
    return f"qdisc add dev {dev} root tbf rate {mbit}mbit burst {burst} latency 100ms\n"


def sysctls(prefix, forward):
    values = {"net/ipv4/conf/all/rp_filter": "0", "net/ipv4/conf/default/rp_filter": "0"}
    if forward:
        values["net/ipv4/ip_forward"] = "1"
    script = "; ".join(f"echo {v} > /proc/sys/{k}" for k, v in values.items())
    run(prefix + ["sh", "-c", script])


def line_group(g, cls, members, state, server, addresses):
    """One line group: its namespace, its wire, and its students' namespaces."""
    name, up, down, rtt, _ = cls
    gp, gns = holder()
    g_in = inside(gns)
    sysctls(g_in, forward=True)
    # The wire back to the students. The switch in the group's namespace now
    # and then runs without making its tap: a new one is tried.
    near_sock, far_sock = os.path.join(state, f"w{g}s"), os.path.join(state, f"w{g}c")
    launch(["vde_switch", "-s", near_sock, "-t", f"w{g}s"])
    if not wait_for(lambda: link_exists([], f"w{g}s"), "tap"):
        raise RuntimeError(f"no tap w{g}s")
    for attempt in range(3):
        far = launch(g_in + ["vde_switch", "-s", far_sock + str(attempt), "-t", f"w{g}c"])
        if wait_for(lambda: link_exists(g_in, f"w{g}c"), "tap"):
            far_sock += str(attempt)
            break
        far.kill()
        far.wait()
    else:
        raise RuntimeError(f"no tap w{g}c")
    # L is the servers' side: what goes from there to the students waits the
    # whole round trip.
    launch(["wirefilter", "-v", f"{near_sock}:{far_sock}", "-d", f"LR{rtt}", "-d", "RL0"])
    hi, lo_ = divmod(g, 256)
    run(["ip", "link", "add", "name", f"u{g}s", "type", "veth", "peer", "name", f"u{g}c", "netns", str(gp.pid)])
    run(["ip", "-batch", "-"],
        f"addr add 10.{200 + hi}.{lo_}.1/24 dev w{g}s\nlink set w{g}s up\nlink set u{g}s up\n"
        f"route add 10.{100 + hi}.{lo_}.0/24 via 10.{200 + hi}.{lo_}.2 dev w{g}s\n")
    run(["sh", "-c", f"echo 0 > /proc/sys/net/ipv4/conf/u{g}s/rp_filter"])
    batch = (f"link set lo up\naddr add 10.{200 + hi}.{lo_}.2/24 dev w{g}c\nlink set w{g}c up\nlink set u{g}c up\n"
             f"route add {server}/32 dev u{g}c\nlink add name br0 type bridge\n"
             f"addr add 10.{100 + hi}.{lo_}.1/24 dev br0\nlink set br0 up\n")
    students = []
    for k, i in enumerate(members):
        sp, sns = holder()
        students.append((i, sp, sns, f"10.{100 + hi}.{lo_}.{k + 2}"))
        batch += (f"link add name s{i} type veth peer name eth0 netns {sp.pid}\nlink set s{i} master br0\n"
                  f"link set s{i} up\n")
    run(g_in + ["ip", "-batch", "-"], batch)
    run(g_in + ["tc", "-batch", "-"], "".join(tbf(f"s{i}", down) for i, _, _, _ in students))
    for i, sp, sns, addr in students:
        s_in = inside(sns)
        run(s_in + ["ip", "-batch", "-"],
            f"link set lo up\naddr add {addr}/24 dev eth0\nlink set eth0 up\n"
            f"route add default via 10.{100 + hi}.{lo_}.1\n")
        run(s_in + ["tc", "-batch", "-"], tbf("eth0", up))
        addresses[i] = (sns, name, addr)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--students", type=int, required=True)
    ap.add_argument("--state", required=True)
    ap.add_argument("--server", required=True)
    ap.add_argument("--map", required=True)
    ap.add_argument("--nat")
    args = ap.parse_args()
    if ns_of("/proc/self/ns/net") == ns_of("/proc/1/ns/net"):
        sys.exit("lines.py: runs only in a network namespace of its own (run.sh --lines makes one)")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    os.makedirs(args.state, exist_ok=True)
    try:
        sysctls([], forward=False)
        run(["ip", "-batch", "-"], f"link set lo up\naddr add {args.server}/32 dev lo\n")
        if args.nat:
            # Every student's connection to the servers comes from one address.
            run(["nft", "-f", "-"],
                "table ip lines {\n chain in { type nat hook input priority 100; "
                f"ip saddr 10.100.0.0/14 ip daddr {args.server} snat to {args.nat}; }}\n"
                # The replies find their student again on the way out.
                " chain out { type nat hook output priority -100; }\n}\n")
        # Students by class in turn; each class's in groups of its size.
        by_class = {c: [] for c in range(len(CLASSES))}
        for i in range(1, args.students + 1):
            by_class[(i - 1) % len(CLASSES)].append(i)
        addresses = {}
        g = 0
        t0 = time.time()
        for c, members in by_class.items():
            size = CLASSES[c][4]
            for start in range(0, len(members), size):
                line_group(g, CLASSES[c], members[start:start + size], args.state, args.server, addresses)
                g += 1
        if args.nat:
            # A reply is routed before its address is turned back into the
            # student's: a route to the shared address, whichever.
            run(["ip", "route", "add", f"{args.nat}/32", "via", "10.200.0.2", "dev", "w0s"])
        with open(args.map, "w") as f:
            for i in sorted(addresses):
                sns, name, addr = addresses[i]
                f.write(f"{i}\t{sns}\t{name}\t{addr}\n")
        print(f"ready: {args.students} students on {g} line groups in {time.time() - t0:.0f} s", flush=True)
        sys.stdin.read()
    finally:
        for p in reversed(started):
            if p.poll() is None:
                p.kill()
        for p in started:
            p.wait()


if __name__ == "__main__":
    main()
