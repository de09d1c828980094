"""What the tests' men in the middle (ftpproxy.py, mariadbproxy.py) share:
a listener on 127.0.0.1 whose port is reported in a file, and relaying one
direction of a connection."""

import os
import socket


def listen_reporting_port(port_file, backlog=16):
    """A listening socket on 127.0.0.1 at a port of the system's choice,
    written into port_file once it listens (renamed into place, so that a
    reader never sees half of it)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    tmp = port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.replace(tmp, port_file)
    return listener


def pump(src, dst, seen=None):
    """Relays src to dst until src ends (seen(data) told of each piece
    first), then shuts both down, so that the other direction ends too."""
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            if seen:
                seen(data)
            dst.sendall(data)
    except OSError:
        pass
    for s in (dst, src):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
