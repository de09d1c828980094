#!/usr/bin/python3
"""FTP server of the local academy, for the demo and the tests.

Runs with Debian's /usr/bin/python3 (python3-pyftpdlib). Listens on 127.0.0.1
only (or the address --host names, for a server on a test host of its own),
on the port given (0: any free port), and writes the bound port to
--port-file once it accepts connections. Every user's home is --root with full
permissions.

The control connection speaks windows-949 (EUC-KR with its extension), as the
academy's server does for Korean file names; names on disk are the system's
own (UTF-8), so a test can place a Korean-named file with ordinary tools.

--fault NAME makes the server misbehave in one documented way (may be given
more than once):
  norest                REST answered with 502 (server cannot restart)
  drop-after-stor       the control connection is closed right after the
                        first completed STOR of this server's run
  refuse-login          every PASS answered with 530
  silent                accepts TCP connections, never greets, never answers
  pasv-foreign-address  PASV replies name 10.255.255.1; the data socket
                        really listens on 127.0.0.1
  drop-data             a RETR sends half of the file, then closes the data
                        connection and answers 426
  multiline             greeting, login and PWD replies are multi-line, with
                        look-alike lines inside
  pwd-unquoted          PWD answered 257 without a quoted path
  drop-after-login      logins succeed, but every later command is answered
                        421 and the control connection closed, so each
                        connect fails after its login and the next succeeds
  stor-cut              a STOR is broken off after 100 kB: the data
                        connection is closed and answered 426; the part
                        received stays on disk
  stor-refused-at-end   a STOR receives the whole file, keeps it, and is
                        answered 552
  stor-short            a STOR is answered 226, but the file kept on disk
                        lacks its last 10 bytes
  retr-cut-226          a RETR sends half of the file, then closes the data
                        connection and answers 226 all the same
  rest-ignored          REST is accepted (350), but RETR sends the whole file
                        from its start
  stor-throttled        a STOR's data is read at 100 kB/s at most (or at
                        --stor-rate), so an upload lasts long enough for a
                        test to act during it; the data socket's receive
                        buffer is kept small and every chunk read goes to
                        disk at once, so the growing file on disk is what
                        the client's bytes have reached (see
                        ThrottledStorDTP)
  nosize                SIZE answered with 502 (server without SIZE)
  retr-endless          a RETR sends the file (from the REST position) and
                        then its bytes again from the start, for ever
  retr-trickle          a RETR sends at 4 KiB/s

--stor-rate BYTES sets the rate of stor-throttled, in bytes a second.

--record FILE appends every command line received (UTF-8, one per line; the
argument of PASS is masked) so tests can check exactly what a client sent.
"""

import argparse
import logging
import os
import signal
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS, FilesystemError
from pyftpdlib.handlers import (ActiveDTP, DTPHandler, FileProducer,
                                FTPHandler, PassiveDTP)
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer

WIRE_ENCODING = "cp949"
FOREIGN_ADDRESS = "10.255.255.1"
FAULTS = ("norest", "drop-after-stor", "refuse-login", "silent",
          "pasv-foreign-address", "drop-data", "multiline", "pwd-unquoted",
          "drop-after-login", "stor-cut", "stor-refused-at-end", "stor-short",
          "retr-cut-226", "rest-ignored", "stor-throttled", "nosize",
          "retr-endless", "retr-trickle")
STOR_CUT_AFTER = 100 * 1024
STOR_THROTTLE = 100 * 1024
# The receive buffer of a throttled STOR's data socket (the system doubles
# it for its own bookkeeping).
STOR_THROTTLE_RCVBUF = 8 * 1024


def _reencode(lines):
    # pyftpdlib formats listings as UTF-8 bytes; the wire wants windows-949.
    for line in lines:
        yield line.decode("utf8", "replace").encode(WIRE_ENCODING, "replace")


class AcademyFS(AbstractedFS):
    def format_list(self, *args, **kwargs):
        return _reencode(super().format_list(*args, **kwargs))

    def format_mlsx(self, *args, **kwargs):
        return _reencode(super().format_mlsx(*args, **kwargs))


class AcademyHandler(FTPHandler):
    abstracted_fs = AcademyFS
    banner = "academy FTP ready."
    # Real servers answer a wrong password at once as far as clients can
    # tell; pyftpdlib's 3 s penalty would only slow the tests down.
    auth_failed_timeout = 0
    permit_foreign_addresses = False
    record_path = None

    def decode(self, data):
        return data.decode(WIRE_ENCODING, self.unicode_errors)

    def push(self, s):
        super(FTPHandler, self).push(s.encode(WIRE_ENCODING, "replace"))

    def found_terminator(self):
        if self.record_path:
            raw = b"".join(self._in_buffer)
            line = raw.decode(WIRE_ENCODING, "replace")
            if line[:5].upper() == "PASS ":
                line = "PASS ***"
            # Written before the command is answered, so a client that has
            # its reply can rely on the line being in the file.
            with open(self.record_path, "a", encoding="utf-8",
                      errors="backslashreplace", newline="\n") as f:
                f.write(line.replace("\r", "\\r").replace("\0", "\\0")
                        + "\n")
        super().found_terminator()


# --- faults ---------------------------------------------------------------

class NoRestMixin:
    def ftp_REST(self, line):
        self.respond("502 Command not implemented.")


class DropAfterStorMixin:
    dropped = False

    def on_file_received(self, file):
        super().on_file_received(file)
        cls = DropAfterStorMixin
        if not cls.dropped:
            cls.dropped = True
            # Called while the data channel is still closing and its 226 is
            # already sent; close the control connection on the next turn.
            self.ioloop.call_later(0, self.close_when_done,
                                   _errback=self.handle_error)


class RefuseLoginMixin:
    def ftp_PASS(self, line):
        if not self.username:
            self.respond("503 Login with USER first.")
            return
        self.username = ""
        self.respond("530 Authentication failed.")


class SilentMixin:
    def handle(self):
        pass

    def found_terminator(self):
        self._in_buffer = []
        self._in_buffer_len = 0


class PasvForeignMixin:
    masquerade_address = FOREIGN_ADDRESS


class HalfProducer(FileProducer):
    """Produces only the first half of what is left in the file."""

    def __init__(self, file, type, limit):
        super().__init__(file, type)
        self.left = limit

    def more(self):
        if self.left <= 0:
            return b""
        data = self.file.read(min(self.buffer_size, self.left))
        self.left -= len(data)
        return data


class DroppingDTP(DTPHandler):
    def handle_close(self):
        if not self._closed and not self.receive and self.cmd == "RETR":
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.",
                          logging.getLogger("pyftpdlib").info)
            self.close()
            return
        super().handle_close()


class DropDataMixin:
    dtp_handler = DroppingDTP
    use_sendfile = False

    def ftp_RETR(self, file):
        rest_pos = self._restart_position
        self._restart_position = 0
        try:
            fd = self.run_as_current_user(self.fs.open, file, "rb")
            size = self.fs.getsize(file)
        except (EnvironmentError, FilesystemError) as err:
            self.respond("550 %s." % (err.strerror or err))
            return
        if rest_pos:
            if rest_pos > size:
                fd.close()
                self.respond("554 REST position (%s) > file size (%s)"
                             % (rest_pos, size))
                return
            fd.seek(rest_pos)
        producer = HalfProducer(fd, self._current_type,
                                max(1, (size - rest_pos) // 2))
        self.push_dtp_data(producer, isproducer=True, file=fd, cmd="RETR")
        return file


class MultilineMixin:
    def handle(self):
        self.on_connect()
        if not self._closed and not self._closing:
            self.push("220-academy FTP server\r\n")
            self.push(" 220 indented, so not the last line\r\n")
            self.push("331 look-alike of another code\r\n")
            self.push("220-still greeting\r\n")
            self.respond("220 ready.")

    def handle_auth_success(self, home, password, msg_login):
        self.push("230-Welcome.\r\n")
        self.push("230-Second line of the welcome.\r\n")
        super().handle_auth_success(home, password, msg_login)

    def ftp_PWD(self, line):
        cwd = self.fs.cwd.replace('"', '""')
        self.push('257-"%s" is the current directory.\r\n' % cwd)
        self.push(' "/elsewhere" is not.\r\n')
        self.respond("257 end.")


class PwdUnquotedMixin:
    def ftp_PWD(self, line):
        self.respond("257 current directory is %s" % self.fs.cwd)


class DropAfterLoginMixin:
    def pre_process_command(self, line, cmd, arg):
        if self.authenticated and cmd not in ("USER", "PASS", "QUIT"):
            self.respond("421 Service not available, closing control connection.")
            self.close_when_done()
            return
        super().pre_process_command(line, cmd, arg)


class CuttingStorDTP(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if (not self._closed and self.receive and self.cmd == "STOR"
                and self.tot_bytes_received >= STOR_CUT_AFTER):
            self.transfer_finished = False
            self._resp = ("426 Connection closed; transfer aborted.",
                          logging.getLogger("pyftpdlib").info)
            self.close()

    handle_read_event = handle_read


class StorCutMixin:
    dtp_handler = CuttingStorDTP


class RefusingAtEndDTP(DTPHandler):
    def handle_close(self):
        if not self._closed and self.receive and self.cmd == "STOR":
            # Everything arrived and stays on disk; the server's word is no.
            self.transfer_finished = True
            self._resp = ("552 Requested file action aborted. Exceeded "
                          "storage allocation.",
                          logging.getLogger("pyftpdlib").info)
            self.close()
            return
        super().handle_close()


class StorRefusedAtEndMixin:
    dtp_handler = RefusingAtEndDTP


class StorShortMixin:
    def on_file_received(self, file):
        # Runs after the 226 went out and before the next command is read.
        size = os.path.getsize(file)
        with open(file, "r+b") as f:
            f.truncate(max(0, size - 10))
        super().on_file_received(file)


class RetrCut226Mixin(DropDataMixin):
    # Half the file through an ordinary data channel: when the producer is
    # done the channel closes as after a whole file, with 226.
    dtp_handler = DTPHandler


class RestIgnoredMixin:
    def ftp_RETR(self, file):
        self._restart_position = 0
        return super().ftp_RETR(file)


class ThrottledStorDTP(DTPHandler):
    # Reads a chunk, then leaves the socket alone for as long as that chunk
    # takes at the rate (the client's data waits in the socket buffers).
    # Each chunk is written through to the file, so its size on disk is the
    # count of bytes received.
    ac_in_buffer_size = 16 * 1024
    rate = STOR_THROTTLE

    def handle_read(self):
        before = self.tot_bytes_received
        super().handle_read()
        if not self._closed and self.receive and self.cmd == "STOR":
            self.file_obj.flush()
            read = max(1, self.tot_bytes_received - before)
            self.del_channel()
            self.ioloop.call_later(read / self.rate, self._resume,
                                   _errback=self.handle_error)

    handle_read_event = handle_read

    def _resume(self):
        if not self._closed:
            self.add_channel(events=self.ioloop.READ)


class SmallReceiveBufferMixin:
    # The data socket takes only a few kB before the server reads them.
    # Over loopback the client's system counts a byte as delivered once it
    # is in this socket's receive buffer, and a buffer of the system's usual
    # size (hundreds of kB, growing) would hold much of a slow upload that
    # the server has not read yet. Set before the connection is made, as
    # the window the connection starts with is taken from it.
    def create_socket(self, family, type):
        super().create_socket(family, type)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF,
                               STOR_THROTTLE_RCVBUF)


class SmallBufferPassiveDTP(SmallReceiveBufferMixin, PassiveDTP):
    pass


class SmallBufferActiveDTP(SmallReceiveBufferMixin, ActiveDTP):
    pass


class StorThrottledMixin:
    dtp_handler = ThrottledStorDTP
    passive_dtp = SmallBufferPassiveDTP
    active_dtp = SmallBufferActiveDTP


class NoSizeMixin:
    def ftp_SIZE(self, path):
        self.respond("502 Command not implemented.")


class EndlessProducer(FileProducer):
    """The file, then its bytes again from the start, without an end."""

    def more(self):
        data = self.file.read(self.buffer_size)
        if not data:
            self.file.seek(0)
            data = self.file.read(self.buffer_size) or b"\0" * 4096
        return data


class RetrEndlessMixin:
    use_sendfile = False

    def ftp_RETR(self, file):
        rest_pos = self._restart_position
        self._restart_position = 0
        try:
            fd = self.run_as_current_user(self.fs.open, file, "rb")
        except (EnvironmentError, FilesystemError) as err:
            self.respond("550 %s." % (err.strerror or err))
            return
        fd.seek(rest_pos)
        self.push_dtp_data(EndlessProducer(fd, self._current_type),
                           isproducer=True, file=fd, cmd="RETR")
        return file


class TrickleDTP(DTPHandler):
    """Sends 1 KiB, then leaves the socket alone for a quarter second."""

    def use_sendfile(self):
        return False

    def send(self, data):
        num_sent = super().send(data[:1024])
        if num_sent and not self._closed and not self.receive:
            self.del_channel()
            self.ioloop.call_later(0.25, self._resume,
                                   _errback=self.handle_error)
        return num_sent

    def _resume(self):
        if not self._closed:
            self.add_channel(events=self.ioloop.WRITE)


class RetrTrickleMixin:
    dtp_handler = TrickleDTP
    use_sendfile = False


MIXINS = {
    "norest": NoRestMixin,
    "drop-after-stor": DropAfterStorMixin,
    "refuse-login": RefuseLoginMixin,
    "silent": SilentMixin,
    "pasv-foreign-address": PasvForeignMixin,
    "drop-data": DropDataMixin,
    "multiline": MultilineMixin,
    "pwd-unquoted": PwdUnquotedMixin,
    "drop-after-login": DropAfterLoginMixin,
    "stor-cut": StorCutMixin,
    "stor-refused-at-end": StorRefusedAtEndMixin,
    "stor-short": StorShortMixin,
    "retr-cut-226": RetrCut226Mixin,
    "rest-ignored": RestIgnoredMixin,
    "stor-throttled": StorThrottledMixin,
    "nosize": NoSizeMixin,
    "retr-endless": RetrEndlessMixin,
    "retr-trickle": RetrTrickleMixin,
}


def build_handler(faults, record_path, stor_rate=None, tls=None):
    """tls: None for plain FTP, else (certfile, keyfile, required): pyftpdlib's
    TLS_FTPHandler under the academy's own (AUTH TLS, PBSZ, PROT)."""
    bases = tuple(MIXINS[f] for f in faults) + (AcademyHandler,)
    if tls:
        from pyftpdlib.handlers import TLS_FTPHandler
        bases += (TLS_FTPHandler,)
    handler = type("Handler", bases, {})
    handler.record_path = record_path
    if stor_rate:
        handler.dtp_handler = type("DTP", (handler.dtp_handler,),
                                   {"rate": stor_rate})
    if tls:
        handler.certfile, handler.keyfile, required = tls
        handler.tls_control_required = required
        handler.tls_data_required = required
    return handler


def positive(text):
    value = int(text)
    if value <= 0:
        raise argparse.ArgumentTypeError("expected a positive number")
    return value


def parse_user(text):
    name, sep, password = text.partition(":")
    if not sep or not name:
        raise argparse.ArgumentTypeError("expected NAME:PASSWORD")
    return name, password


def main(argv):
    p = argparse.ArgumentParser(description="local academy FTP server")
    p.add_argument("--root", required=True)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    p.add_argument("--user", type=parse_user, action="append", required=True)
    p.add_argument("--fault", action="append", default=[], choices=FAULTS)
    p.add_argument("--record")
    p.add_argument("--stor-rate", type=positive)
    p.add_argument("--tls-cert")
    p.add_argument("--tls-key")
    p.add_argument("--tls-required", action="store_true")
    args = p.parse_args(argv)
    if args.stor_rate and "stor-throttled" not in args.fault:
        p.error("--stor-rate goes with --fault stor-throttled")

    root = os.path.abspath(args.root)
    if not os.path.isdir(root):
        p.error("--root is not a folder: %s" % root)

    authorizer = DummyAuthorizer()
    for name, password in args.user:
        authorizer.add_user(name, password, root, perm="elradfmwMT")

    tls = None
    if args.tls_cert:
        tls = (os.path.abspath(args.tls_cert), os.path.abspath(args.tls_key or args.tls_cert),
               args.tls_required)
    handler = build_handler(args.fault, args.record and
                            os.path.abspath(args.record), args.stor_rate, tls)
    handler.authorizer = authorizer

    config_logging(level=logging.WARNING)
    server = FTPServer((args.host, args.port), handler)
    port = server.socket.getsockname()[1]

    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, args.port_file)

    def stop(signum, frame):
        sys.exit(0)

    # serve_forever closes every connection on SystemExit.
    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1:])
