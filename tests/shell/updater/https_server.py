#!/usr/bin/env python3
"""Loopback HTTPS file server for the updater tests.

Usage: https_server.py ROOT CERT KEY
Prints the chosen port on the first line of standard output, then serves ROOT on 127.0.0.1.
Besides plain files it answers:
  /redirect?to=URL       302 to URL
  /truncated/NAME        announces NAME's full length, sends half of it and closes
  /unsized/NAME          sends NAME without a Content-Length and closes
  /stalled/NAME          sends the first kilobyte of NAME, then waits a minute before the rest
"""
import http.server
import os
import ssl
import sys
import time
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parsed = urllib.parse.urlsplit(self.path)
        if parsed.path == "/redirect":
            target = urllib.parse.parse_qs(parsed.query).get("to", [""])[0]
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        mode, name = "whole", parsed.path.lstrip("/")
        for prefix in ("truncated/", "unsized/", "stalled/"):
            if name.startswith(prefix):
                mode, name = prefix.rstrip("/"), name[len(prefix):]
        path = os.path.join(self.server.root, name)
        if "/" in name or not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as f:
            body = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode != "unsized":
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if mode == "stalled":
            self.wfile.write(body[:1024])
            self.wfile.flush()
            time.sleep(60)
            body = body[1024:]
        self.wfile.write(body[: len(body) // 2] if mode == "truncated" else body)
        self.wfile.flush()
        self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that hang up early (size limits, refused redirects) are part of the tests.
        pass


def main():
    root, cert, key = sys.argv[1:4]
    server = Server(("127.0.0.1", 0), Handler)
    server.root = root
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
