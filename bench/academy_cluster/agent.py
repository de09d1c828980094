#!/usr/bin/env python3
"""The health agent of one Galera node, for HAProxy's agent-check.

Listens on --address:--port in the node's network namespace; to every
connection it answers one line, "up" while the node is Synced in the primary
component and ready for statements, else "down", and closes. The node is
asked over its Unix socket for every answer (a node cut off from its peers
still takes connections and answers MariaDB's handshake, so the balancer's
mysql-check alone keeps sending students to it).
"""
import argparse
import socketserver
import subprocess


def node_up(args):
    try:
        out = subprocess.run([args.mariadb, "--no-defaults", f"--socket={args.socket}", "-uroot", "-N", "-B", "-e",
                              "show global status where variable_name in "
                              "('wsrep_local_state', 'wsrep_cluster_status', 'wsrep_ready')"],
                             capture_output=True, text=True, timeout=2).stdout
    except (OSError, subprocess.TimeoutExpired):
        return False
    status = dict(line.split("\t", 1) for line in out.splitlines() if "\t" in line)
    status = {k.lower(): v.strip() for k, v in status.items()}
    return (status.get("wsrep_local_state") == "4" and status.get("wsrep_cluster_status") == "Primary"
            and status.get("wsrep_ready") == "ON")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--address", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--mariadb", required=True)
    ap.add_argument("--socket", required=True)
    args = ap.parse_args()

    class Answer(socketserver.BaseRequestHandler):
        def handle(self):
            self.request.sendall(b"up\n" if node_up(args) else b"down\n")

    socketserver.ThreadingTCPServer.allow_reuse_address = True
    with socketserver.ThreadingTCPServer((args.address, args.port), Answer) as server:
        server.daemon_threads = True
        server.serve_forever()


if __name__ == "__main__":
    main()
