#!/usr/bin/python3
"""A real SMTP server on a loopback port chosen at run time, for the tests.

Started by tests/support/SmtpPeer.cpp. Writes the port it listens on to
--port-file once it accepts connections. Every accepted message is written to
--maildir as <n>.eml (envelope lines first, then the message as received);
every connection and every RCPT attempt is appended to connections.log and
rcpt.log in the same folder.

Modes: plain, starttls (STARTTLS offered), implicit (TLS from the first byte),
mute (accepts connections and never says a word).
"""
import argparse
import asyncio
import os
import random
import socket
import ssl
import struct
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def parse():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--maildir", required=True)
    p.add_argument("--mode", default="plain", choices=["plain", "starttls", "implicit", "mute"])
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--user")
    p.add_argument("--password")
    p.add_argument("--refuse-rcpt", default="", help="550 for recipients holding this text")
    p.add_argument("--refuse-data", default="", help="554 at DATA when a recipient holds this text")
    p.add_argument("--refuse-mail", action="store_true", help="530 for every MAIL FROM")
    p.add_argument("--defer-mail", action="store_true", help="451 for every MAIL FROM")
    p.add_argument("--fail-data-at", type=int, default=0, help="451 for the n-th DATA (once)")
    p.add_argument("--low-port", action="store_true", help="a free port below 10000")
    p.add_argument("--silent-after-data", action="store_true",
                   help="takes the whole message, then never answers (not even QUIT)")
    p.add_argument("--silent-at-rcpt", action="store_true",
                   help="never answers a RCPT (the dialogue stops before DATA)")
    p.add_argument("--reset-at-mail", default="",
                   help="resets the connection at these MAIL commands of the peer's life (1-based, comma-separated)"
                        " or at every one ('all')")
    p.add_argument("--greylist-rcpt", default="",
                   help="450 for the first RCPT of each recipient holding this text, then accepted")
    p.add_argument("--defer-rcpt", default="", help="450 for every RCPT of recipients holding this text")
    p.add_argument("--silent-at-quit", action="store_true", help="never answers QUIT")
    p.add_argument("--cut-after-data-at", type=int, default=0,
                   help="stores the n-th message, then cuts the line before answering (once)")
    p.add_argument("--cut-at-data-at", type=int, default=0,
                   help="cuts the line at the end of the n-th message without storing it (once)")
    p.add_argument("--hold-data-at", type=int, default=0,
                   help="the n-th message waits, noted in hold.log, until the file 'release' exists")
    return p.parse_args()


def append(folder, name, line):
    with open(os.path.join(folder, name), "a", encoding="utf-8") as f:
        f.write(line + "\n")


def cut(server):
    """Drops the connection at once (TCP RST), as a line that fails does."""
    sock = server.transport.get_extra_info("socket")
    if sock is not None:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    server.transport.abort()


class Handler:
    def __init__(self, args):
        self.args = args
        self.count = 0
        self.data_seen = 0
        self.data_arrived = 0
        self.mail_seen = 0
        self.greylisted = set()

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if self.args.refuse_mail:
            return "530 5.7.0 Authentication required"
        if self.args.defer_mail:
            return "451 4.3.2 System not accepting network messages"
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        append(self.args.maildir, "rcpt.log", address)
        if self.args.silent_at_rcpt:
            await asyncio.sleep(3600)
        if self.args.refuse_rcpt and self.args.refuse_rcpt in address:
            return "550 5.1.1 No such user"
        if self.args.defer_rcpt and self.args.defer_rcpt in address:
            return "450 4.2.0 Mailbox busy, try again later"
        if self.args.greylist_rcpt and self.args.greylist_rcpt in address and address not in self.greylisted:
            self.greylisted.add(address)
            return "450 4.7.1 Greylisted, try again later"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        self.data_arrived += 1
        if self.args.hold_data_at and self.data_arrived == self.args.hold_data_at:
            append(self.args.maildir, "hold.log", ",".join(envelope.rcpt_tos))
            while not os.path.exists(os.path.join(self.args.maildir, "release")):
                await asyncio.sleep(0.02)
        if self.args.silent_after_data:
            append(self.args.maildir, "silent.log", ",".join(envelope.rcpt_tos))
            await asyncio.sleep(3600)
        if self.args.cut_at_data_at and self.data_arrived == self.args.cut_at_data_at:
            append(self.args.maildir, "cut.log", "before %d" % self.data_arrived)
            cut(server)
            return "421 4.4.2 Connection dropped"  # never reaches the client
        if self.args.refuse_data and any(self.args.refuse_data in r for r in envelope.rcpt_tos):
            return "554 5.6.0 Message refused"
        self.data_seen += 1
        if self.args.fail_data_at and self.data_seen == self.args.fail_data_at:
            return "451 4.3.0 Try again later"
        self.count += 1
        name = os.path.join(self.args.maildir, "%05d.eml" % self.count)
        content = envelope.original_content or b""
        head = ("X-Envelope-From: %s\r\nX-Envelope-To: %s\r\n" % (envelope.mail_from, ",".join(envelope.rcpt_tos)))
        with open(name + ".tmp", "wb") as f:
            f.write(head.encode("ascii", "replace") + content)
        os.rename(name + ".tmp", name)
        if self.args.cut_after_data_at and self.data_arrived == self.args.cut_after_data_at:
            # Stored, and the line drops before the answer goes back.
            append(self.args.maildir, "cut.log", "after %d" % self.data_arrived)
            cut(server)
            return "421 4.4.2 Connection dropped"  # never reaches the client
        return "250 Message accepted"


class Server(SMTP):
    def connection_made(self, transport):
        append(self.event_handler.args.maildir, "connections.log", "connect")
        super().connection_made(transport)

    async def smtp_MAIL(self, arg):
        handler = self.event_handler
        handler.mail_seen += 1
        when = handler.args.reset_at_mail
        if when == "all" or str(handler.mail_seen) in when.split(","):
            # A reset, as a server restart or a NAT that forgot the connection gives.
            append(handler.args.maildir, "reset.log", str(handler.mail_seen))
            sock = self.transport.get_extra_info("socket")
            if sock is not None:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.transport.abort()
            return
        await super().smtp_MAIL(arg)

    async def smtp_QUIT(self, arg):
        if self.event_handler.args.silent_at_quit:
            append(self.event_handler.args.maildir, "quit.log", "quit")
            await asyncio.sleep(3600)
        await super().smtp_QUIT(arg)


def authenticator(args):
    def check(server, session, envelope, mechanism, auth_data):
        ok = (isinstance(auth_data, LoginPassword) and auth_data.login == args.user.encode()
              and auth_data.password == args.password.encode())
        return AuthResult(success=ok, handled=False)
    return check


class Mute(asyncio.Protocol):
    def __init__(self, args):
        self.args = args

    def connection_made(self, transport):
        append(self.args.maildir, "connections.log", "connect")
        self.transport = transport


async def listen(loop, factory, args, ssl_context=None):
    """Port 0 lets the system choose; with --low-port a free port below 10000 is tried at random."""
    if not args.low_port:
        return await loop.create_server(factory, "127.0.0.1", 0, ssl=ssl_context)
    for _ in range(200):
        try:
            return await loop.create_server(factory, "127.0.0.1", random.randint(2000, 9999), ssl=ssl_context)
        except OSError:
            continue
    raise SystemExit("no free port below 10000")


async def main():
    args = parse()
    loop = asyncio.get_running_loop()
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    if args.mode == "mute":
        server = await listen(loop, lambda: Mute(args), args)
    else:
        handler = Handler(args)
        options = {}
        if args.user:
            options["authenticator"] = authenticator(args)
            options["auth_required"] = False
            options["auth_require_tls"] = args.mode == "starttls"
        if args.mode == "starttls":
            options["tls_context"] = context

        def factory():
            return Server(handler, hostname="peer.test", **options)

        server = await listen(loop, factory, args, context if args.mode == "implicit" else None)
    port = server.sockets[0].getsockname()[1]
    with open(args.port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(args.port_file + ".tmp", args.port_file)
    parent = os.getppid()

    async def watch_parent():
        # A test that dies without stopping its peer must not leave it behind.
        while os.getppid() == parent:
            await asyncio.sleep(0.5)
        server.close()

    loop.create_task(watch_parent())
    async with server:
        try:
            await server.serve_forever()
        except asyncio.CancelledError:
            pass


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
