#!/usr/bin/python3
"""The stand-in's media server for uploads: an FTP server on 127.0.0.1
(passive transfers) with one account, the user id and the upload password that
request 506 hands out. Run with Debian's /usr/bin/python3 (python3-pyftpdlib).

    ftp_standin.py --root DIR --port-file FILE (--user ID | --any-user) --password-file FILE
                   [--mode M] [--make-folders]

The password is the first line of its file (made 0600 by the caller): on the
command line every user of the machine would see it in the process list.

Modes: "normal" stores uploads under DIR and deletes on DELE; "refuse" refuses
every login; "stall" takes the login but never answers a STOR, so an upload
hangs until the client cuts it off (or stops it); "drop" closes the
connection in the middle of a STOR; "refuse-delete" answers every DELE with
an error and keeps the file; "cut" drops the data connection of every STOR
after its first 64 KiB and keeps what it received, as a cut transfer leaves it.

The port chosen is written to FILE, whole, once the server listens, and FILE
is removed when the server stops (SIGTERM, SIGINT or its parent gone), so a
caller that waits for FILE never reads a port of a server that has stopped.
The server ends when the program that started it is gone, however that
ended: a test or benchmark that aborts leaves no server behind.

The stand-in's own media server (yoxa-standin) takes every user id with the
one upload password (--any-user) and makes the folders of an upload that are
missing, as the service has every picture folder already (--make-folders).
--watch-parent, which it also passes, is what every server does anyway.
"""
import argparse
import logging
import os
import signal
import sys
import tempfile

try:
    from pyftpdlib.authorizers import AuthenticationFailed, DummyAuthorizer
    from pyftpdlib.handlers import DTPHandler, FTPHandler
    from pyftpdlib.servers import FTPServer
except ImportError as error:
    sys.stderr.write("ftp_standin.py: pyftpdlib is missing (Debian package python3-pyftpdlib): %s\n" % error)
    sys.exit(3)

PERMISSIONS = "elrwd"


class RefusingAuthorizer(DummyAuthorizer):
    def validate_authentication(self, username, password, handler):
        raise AuthenticationFailed("login refused by the stand-in")


class AnyUserAuthorizer(DummyAuthorizer):
    """Any user id with the one password, each at home in the root."""

    def __init__(self, root, password):
        super().__init__()
        self.root = root
        self.password = password

    def validate_authentication(self, username, password, handler):
        if not username.isdigit() or password != self.password:
            raise AuthenticationFailed("wrong user id or upload password")
        if not self.has_user(username):
            self.add_user(username, self.password, self.root, perm=PERMISSIONS)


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


# What a "cut" server takes of a stored file before it drops the data connection.
CUT_AFTER_BYTES = 65536


class CuttingDTPHandler(DTPHandler):
    def handle_read(self):
        super().handle_read()
        if self.receive and not self.transfer_finished and self.tot_bytes_received >= CUT_AFTER_BYTES:
            # The part already received stays on disk, as a real server keeps it.
            self.close()

    # The library binds the read event to its own handle_read.
    handle_read_event = handle_read


class CuttingHandler(FTPHandler):
    dtp_handler = CuttingDTPHandler


HANDLERS = {"stall": StallingHandler, "drop": DroppingHandler, "refuse-delete": RefusingDeleteHandler,
            "cut": CuttingHandler}


def stop(signum, frame):
    raise KeyboardInterrupt


def remove_port_file(path, port):
    # Only the file naming this server's port: a server started after it in
    # the same folder keeps its own.
    try:
        with open(path) as file:
            if file.read().strip() != str(port):
                return
        os.remove(path)
    except OSError:
        pass


def with_made_folders(handler):
    # The paths were checked to lie inside the root before these run. A client
    # steps into each folder of the path (CWD) before it stores the file.
    class FolderMakingHandler(handler):
        def ftp_CWD(self, path):
            os.makedirs(path, exist_ok=True)
            return super().ftp_CWD(path)

        def ftp_STOR(self, file, mode="w"):
            os.makedirs(os.path.dirname(file), exist_ok=True)
            return super().ftp_STOR(file, mode)

    return FolderMakingHandler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port-file", required=True)
    who = parser.add_mutually_exclusive_group(required=True)
    who.add_argument("--user")
    who.add_argument("--any-user", action="store_true")
    parser.add_argument("--password-file", required=True)
    parser.add_argument("--mode", choices=["normal", "refuse", "stall", "drop", "refuse-delete", "cut"], default="normal")
    parser.add_argument("--make-folders", action="store_true")
    parser.add_argument("--watch-parent", action="store_true")
    args = parser.parse_args()
    with open(args.password_file, encoding="utf-8") as source:
        password = source.readline().rstrip("\r\n")
    # The program that started the server; when it is gone the server ends.
    parent = os.getppid()

    if args.mode == "refuse":
        authorizer = RefusingAuthorizer()
    elif args.any_user:
        authorizer = AnyUserAuthorizer(args.root, password)
    else:
        authorizer = DummyAuthorizer()
    if args.user:
        authorizer.add_user(args.user, password, args.root, perm=PERMISSIONS)
    handler = HANDLERS.get(args.mode, FTPHandler)
    if args.make_folders:
        handler = with_made_folders(handler)
    handler.authorizer = authorizer
    # A refusal is answered at once, not after the usual pause.
    handler.auth_failed_timeout = 0
    # SIGTERM ends the server as SIGINT does, through the clean-up below.
    signal.signal(signal.SIGTERM, stop)
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    try:
        # The port file appears whole, once the server listens.
        folder = os.path.dirname(os.path.abspath(args.port_file))
        with tempfile.NamedTemporaryFile("w", dir=folder, delete=False) as out:
            out.write("%d\n" % port)
            temporary = out.name
        os.replace(temporary, args.port_file)
        # Only trouble is logged; the transfers of a test run are not.
        logging.basicConfig(level=logging.WARNING)
        while os.getppid() == parent:
            server.serve_forever(timeout=1.0, blocking=False, handle_exit=False)
    except KeyboardInterrupt:
        pass
    finally:
        server.close_all()
        remove_port_file(args.port_file, port)
    return 0


if __name__ == "__main__":
    sys.exit(main())
