#!/usr/bin/python3
"""The local academy's FTP server (tools/academy/ftp/server.py) with one more
fault, for the tests of the main window's connect rule:

  drop-after-login   logins succeed, but every later command is answered
                     "421" and the control connection is closed, so that each
                     connect attempt fails after the login and the next
                     connect succeeds again

Same command line as server.py.
"""

import os
import sys

sys.path.insert(0, os.path.join(os.environ["MW_SOURCE_DIR"], "tools", "academy", "ftp"))
import server as academy  # noqa: E402


class DropAfterLoginMixin:
    def pre_process_command(self, line, cmd, arg):
        if self.authenticated and cmd not in ("USER", "PASS", "QUIT"):
            self.respond("421 Service not available, closing control connection.")
            self.close_when_done()
            return
        super().pre_process_command(line, cmd, arg)


academy.MIXINS["drop-after-login"] = DropAfterLoginMixin
academy.FAULTS = academy.FAULTS + ("drop-after-login",)

if __name__ == "__main__":
    academy.main(sys.argv[1:])
