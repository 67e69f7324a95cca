#!/usr/bin/env python3
"""A small HTTPS server for the update tests, on 127.0.0.1 at a free port.

Serves the files of --root. Besides them:
  /cut/NAME       NAME's first half, promising the whole length, then closes
  /redirect/NAME  a redirect to http://127.0.0.1:PORT/NAME
A missing file is a 404. Every request is logged to --log as
"PATH<TAB>USER-AGENT". The port is printed on the first line of stdout.
"""
import argparse
import http.server
import os
import ssl
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--log", required=True)
    args = ap.parse_args()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def do_GET(self):
            with open(args.log, "a") as log:
                log.write("%s\t%s\n" % (self.path, self.headers.get("User-Agent", "")))
            if self.path.startswith("/redirect/"):
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (port, self.path[len("/redirect/"):]))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            cut = self.path.startswith("/cut/")
            name = self.path[len("/cut/"):] if cut else self.path.lstrip("/")
            path = os.path.join(args.root, name)
            if "/.." in "/" + name or not os.path.isfile(path):
                self.send_error(404)
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[: len(body) // 2] if cut else body)
            self.wfile.flush()
            if cut:
                self.close_connection = True

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(args.cert, args.key)
    server.socket = ctx.wrap_socket(server.socket, server_side=True)
    port = server.server_address[1]
    print(port, flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
