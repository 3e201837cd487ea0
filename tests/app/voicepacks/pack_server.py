#!/usr/bin/env python3
"""An HTTPS file server for the voice pack tests, with faults on demand.

GET /PATH serves ROOT/PATH (honouring "Range: bytes=N-"). A first path part picks a fault:
  /cut-once/F  the first request without a Range header sends half of F, then drops the connection
  /error/F     answers 500
  /slow/F      sends F in 16 kB pieces, 50 ms apart
Each request is logged as "METHOD PATH RANGE" to LOG. The chosen port goes to PORT_FILE.
"""
import http.server
import os
import socketserver
import ssl
import sys
import threading
import time

root, cert, key, port_file, log_file = sys.argv[1:6]
cut_done = set()
lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        rng = self.headers.get("Range", "-")
        with lock, open(log_file, "a") as log:
            log.write(f"GET {self.path} {rng}\n")
        parts = self.path.lstrip("/").split("/", 1)
        fault, name = (parts[0], parts[1]) if len(parts) == 2 and parts[0] in ("cut-once", "error", "slow") else ("", self.path.lstrip("/"))
        if fault == "error":
            self.send_response(500)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        path = os.path.join(root, name)
        if ".." in name.split("/") or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        data = open(path, "rb").read()
        start = 0
        if rng.startswith("bytes=") and rng.endswith("-"):
            start = int(rng[6:-1])
            if start >= len(data):
                self.send_response(416)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(206)
            self.send_header("Content-Range", f"bytes {start}-{len(data) - 1}/{len(data)}")
        else:
            self.send_response(200)
        body = data[start:]
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Accept-Ranges", "bytes")
        self.end_headers()
        if fault == "cut-once" and rng == "-":
            with lock:
                first = name not in cut_done
                cut_done.add(name)
            if first:
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                self.close_connection = True
                self.connection.shutdown(2)
                return
        if fault == "slow":
            for i in range(0, len(body), 16384):
                self.wfile.write(body[i : i + 16384])
                self.wfile.flush()
                time.sleep(0.05)
            return
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-file (a cancel) is part of the tests


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(port_file + ".tmp", port_file)
server.serve_forever()
