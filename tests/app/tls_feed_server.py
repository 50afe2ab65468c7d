#!/usr/bin/env python3
"""An HTTPS server on the loopback for the feed tests.

Usage: tls_feed_server.py CERT KEY LOG PORT SITE [ADDRESS]

ADDRESS is 127.0.0.1 unless given; PORT 0 picks a free port; the chosen port is printed on the first line of standard output. Every accepted
connection appends "connect" to LOG, every request "GET <path> <user agent>". Routes:
  /ok          200 "hello"
  /redirect    302 to /ok
  /nocontent   204
  /bytes/N     200 with N bytes of "a"
  /stall       200 announcing 10 bytes, sends 5, waits 8 s, sends the rest; a client that closes the
               connection while it waits is logged as "dropped after <seconds since the request>"
  anything else: the file SITE + path (200), or 404; while the file SITE/.stall exists, that answer stalls
  as /stall does; while the file SITE/.hold exists, that answer waits (30 s at most) until it is gone.
"""
import http.server
import os
import select
import socketserver
import ssl
import sys
import threading
import time

cert, key, log_path, port, site = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
address = sys.argv[6] if len(sys.argv) > 6 else "127.0.0.1"
log_lock = threading.Lock()


def log(line):
    with log_lock, open(log_path, "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        if code != 204:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        asked = time.monotonic()
        log("GET %s %s" % (self.path, self.headers.get("User-Agent", "")))
        if self.path == "/ok":
            self.reply(200, b"hello")
        elif self.path == "/redirect":
            self.reply(302, b"moved", [("Location", "/ok")])
        elif self.path == "/nocontent":
            self.reply(204)
        elif self.path.startswith("/bytes/"):
            self.reply(200, b"a" * int(self.path[len("/bytes/"):]))
        elif self.path == "/stall" or os.path.exists(os.path.join(site, ".stall")):
            self.send_response(200)
            self.send_header("Content-Length", "10")
            self.end_headers()
            self.wfile.write(b"12345")
            self.wfile.flush()
            # The client sends nothing more on this connection: anything readable is its close.
            while True:
                left = asked + 8 - time.monotonic()
                if left <= 0:
                    break
                if select.select([self.connection], [], [], left)[0]:
                    try:
                        closed = self.connection.recv(1) == b""
                    except (ssl.SSLError, OSError):
                        closed = True
                    if closed:
                        log("dropped after %.2f" % (time.monotonic() - asked))
                        return
            self.wfile.write(b"67890")
        else:
            hold = os.path.join(site, ".hold")
            while os.path.exists(hold) and time.monotonic() < asked + 30:
                time.sleep(0.02)
            path = os.path.join(site, self.path.split("?", 1)[0].lstrip("/"))
            if os.path.isfile(path):
                with open(path, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"missing")


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address):
        super().__init__(address, Handler)
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)

    def get_request(self):
        sock, address = super().get_request()
        log("connect")
        return sock, address

    # The handshake runs on the connection's own thread, so a client that refuses the certificate costs
    # only that thread.
    def finish_request(self, request, client_address):
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        self.RequestHandlerClass(tls, client_address, self)

    def handle_error(self, request, client_address):
        pass


server = Server((address, port))
print(server.server_address[1], flush=True)
server.serve_forever()
