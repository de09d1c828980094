#!/usr/bin/python3
"""A man in the middle of an FTP control connection, for the tests of TLS.

  ftpproxy.py --port-file FILE --upstream PORT --record FILE [--strip]

Listens on 127.0.0.1, port 0, writes the bound port to FILE, and relays each
connection to 127.0.0.1:PORT both ways, appending every byte the client sends
to the record (flushed as it goes). With --strip it answers the client's
"AUTH ..." itself with "500 ..." (as a man in the middle that takes the offer
of TLS away would) and passes everything else on. Data connections do not
pass through it: the client opens them to the control connection's host.
"""

import argparse
import socket
import threading

from relay import listen_reporting_port, pump


def serve(client, upstream_port, record, strip, lock):
    server = socket.create_connection(("127.0.0.1", upstream_port))

    threading.Thread(target=pump, args=(server, client), daemon=True).start()
    pending = b""
    try:
        while True:
            data = client.recv(65536)
            if not data:
                break
            with lock:
                record.write(data)
                record.flush()
            if not strip:
                server.sendall(data)
                continue
            # Line by line while the dialogue is in the clear.
            pending += data
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                if line.upper().startswith(b"AUTH"):
                    client.sendall(b"500 AUTH not understood.\r\n")
                else:
                    server.sendall(line + b"\n")
    except OSError:
        pass
    for s in (client, server):
        try:
            s.close()
        except OSError:
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--upstream", type=int, required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--strip", action="store_true")
    args = parser.parse_args()
    record = open(args.record, "ab")
    listener = listen_reporting_port(args.port_file)
    lock = threading.Lock()
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, args.upstream, record, args.strip, lock), daemon=True).start()


if __name__ == "__main__":
    main()
