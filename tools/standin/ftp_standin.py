#!/usr/bin/python3
"""The stand-in's media server for uploads: an FTP server on 127.0.0.1
(passive transfers) with one account, the user id and the upload password that
request 506 hands out. Run with Debian's /usr/bin/python3 (python3-pyftpdlib).

    ftp_standin.py --root DIR --port-file FILE --user ID --password PW [--mode M]

Modes: "normal" stores uploads under DIR and deletes on DELE; "refuse" refuses
every login; "stall" takes the login but never answers a STOR, so an upload
hangs until the client cuts it off (or stops it); "drop" closes the
connection in the middle of a STOR; "refuse-delete" answers every DELE with
an error and keeps the file. The port chosen is written to FILE once the server listens.
"""
import argparse
import logging
import os
import sys
import tempfile

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        from pyftpdlib.authorizers import AuthenticationFailed
        raise AuthenticationFailed("login refused by the stand-in")


class StallingHandler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        # No reply at all: the client waits for one until its time limit.
        return None


class DroppingHandler(FTPHandler):
    def ftp_STOR(self, file, mode="w"):
        # The control connection goes away as the transfer is asked for.
        self.close()


class RefusingDeleteHandler(FTPHandler):
    def ftp_DELE(self, path):
        self.respond("550 Delete refused by the stand-in.")


HANDLERS = {"stall": StallingHandler, "drop": DroppingHandler, "refuse-delete": RefusingDeleteHandler}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--mode", choices=["normal", "refuse", "stall", "drop", "refuse-delete"], default="normal")
    args = parser.parse_args()

    authorizer = RefusingAuthorizer() if args.mode == "refuse" else DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elrwd")
    handler = HANDLERS.get(args.mode, FTPHandler)
    handler.authorizer = authorizer
    # A refusal is answered at once, not after the usual pause.
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    # The port file appears whole, once the server listens.
    folder = os.path.dirname(os.path.abspath(args.port_file))
    with tempfile.NamedTemporaryFile("w", dir=folder, delete=False) as out:
        out.write("%d\n" % port)
        temporary = out.name
    os.replace(temporary, args.port_file)
    # Only trouble is logged; the transfers of a test run are not.
    logging.basicConfig(level=logging.WARNING)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
