#!/usr/bin/env python3
"""A release host on loopback, served over HTTPS.

It answers the way the launcher's release host does:

  <base>/<owner>/<repo>/releases/latest          302 to .../releases/tag/<tag>
  <base>/<owner>/<repo>/releases/tag/<tag>       a small page
  <base>/<owner>/<repo>/releases/download/<tag>/<file>
                                                 the file from --folder, with
                                                 Range (206), If-Range and HEAD

Tests switch its answers through a control folder (--control):

  fault.json      {"fault": NAME, "path": PART}, read on every request; the
                  fault applies to request paths containing PART (all when
                  empty). Names: "429", "403", "403-ratelimit" (with
                  x-ratelimit-remaining: 0), "403-remaining" (with a non-zero
                  remaining count), "404", "407", "500", "hang" (accept, never
                  answer), and for the latest-release address "head-200",
                  "redirect-no-location", "redirect-bad-tag",
                  "redirect-tag:TEXT", "redirect-location:TEXT"; for downloads
                  "truncate" (the body stops half-way), "stall" (half the
                  body, then silence), "stall-after:N" (N bytes of the body,
                  then silence), "trickle" (the body in small pieces with
                  short pauses), "drip" (one byte of the body every 50 ms),
                  "oversized" (the file followed by 4 MiB more, with a
                  Content-Length that says so), "endless" (the file, then
                  bytes without end, with no Content-Length and the end of the
                  connection as the end of the body) and "ignore-range".
  requests.jsonl  one JSON object per request seen, written before answering:
                  {"method", "path", "headers"}.

The chosen port is printed as "PORT <n>" on standard output. With
--exit-with-stdin the server ends when its standard input closes, so it never
outlives the test that started it.
"""

import argparse
import email.utils
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

CHUNK = 4 * 1024 * 1024
TRICKLE_PIECE = 64 * 1024
TRICKLE_PAUSE = 0.025
DRIP_PAUSE = 0.05
OVERSIZE = 4 * 1024 * 1024


class Control:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()

    def fault(self, path):
        if not self.folder:
            return ""
        try:
            with open(os.path.join(self.folder, "fault.json"), encoding="utf-8") as f:
                wanted = json.load(f)
        except (OSError, ValueError):
            return ""
        name = wanted.get("fault") or ""
        part = wanted.get("path") or ""
        if part and part not in path:
            return ""
        return name

    def record(self, method, path, headers):
        if not self.folder:
            return
        line = json.dumps({"method": method, "path": path, "headers": dict(headers.items())})
        with self.lock:
            with open(os.path.join(self.folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(line + "\n")
                f.flush()


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, address, options):
        super().__init__(address, Handler)
        self.options = options
        self.control = Control(options.control)
        self.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.tls.load_cert_chain(options.cert, options.key)

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so a client
        # that connects and says nothing holds up no one else.
        request.settimeout(60)
        try:
            secured = self.tls.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(secured, client_address, self)
        finally:
            try:
                secured.close()
            except OSError:
                pass

    def handle_error(self, request, client_address):
        # Clients that hang up mid-transfer are normal here.
        pass


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "release-host"
    sys_version = ""

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.answer(head=False)

    def do_HEAD(self):
        self.answer(head=True)

    # Answers -----------------------------------------------------------------

    def simple(self, status, body=b"", headers=(), head=False):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if not head and body:
            self.wfile.write(body)

    def hang(self):
        # Keep the connection open and silent until the client gives up.
        self.close_connection = True
        self.connection.settimeout(0.5)
        while True:
            try:
                if not self.connection.recv(1):
                    return
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                return

    def answer(self, head):
        options = self.server.options
        self.server.control.record(self.command, self.path, self.headers)
        path = urlsplit(self.path).path
        fault = self.server.control.fault(self.path)

        if fault == "hang":
            return self.hang()
        general = {
            "429": (429, [("Retry-After", "60")]),
            "403": (403, []),
            "403-ratelimit": (403, [("x-ratelimit-remaining", "0")]),
            "403-remaining": (403, [("x-ratelimit-remaining", "17")]),
            "404": (404, []),
            "407": (407, [("Proxy-Authenticate", 'Basic realm="release-host"')]),
            "500": (500, []),
        }
        if fault in general:
            status, headers = general[fault]
            return self.simple(status, b"fault\n", headers, head)

        prefix = "/" + options.repo + "/releases/"
        origin = "https://127.0.0.1:%d" % self.server.server_address[1]
        if path == prefix + "latest":
            return self.latest(fault, prefix, origin, head)
        if path == prefix + "tag/" + options.tag:
            page = ("<html><body>Release %s</body></html>\n" % options.tag).encode()
            return self.simple(200, page, [("Content-Type", "text/html")], head)
        download = prefix + "download/" + options.tag + "/"
        if path.startswith(download):
            return self.download(unquote(path[len(download):]), fault, head)
        return self.simple(404, b"not found\n", head=head)

    def latest(self, fault, prefix, origin, head):
        if fault == "head-200":
            return self.simple(200, b"", head=head)
        if fault == "redirect-no-location":
            return self.simple(302, head=head)
        location = origin + prefix + "tag/" + self.server.options.tag
        if fault == "redirect-bad-tag":
            location = origin + prefix + "tag/.."
        elif fault.startswith("redirect-tag:"):
            location = origin + prefix + "tag/" + fault[len("redirect-tag:"):]
        elif fault.startswith("redirect-location:"):
            location = fault[len("redirect-location:"):]
        return self.simple(302, headers=[("Location", location)], head=head)

    def download(self, relative, fault, head):
        root = os.path.realpath(self.server.options.folder)
        target = os.path.realpath(os.path.join(root, relative))
        if not relative or not target.startswith(root + os.sep) or not os.path.isfile(target):
            return self.simple(404, b"not found\n", head=head)
        info = os.stat(target)
        size = info.st_size
        etag = '"%x-%x"' % (info.st_mtime_ns, size)
        modified = email.utils.formatdate(info.st_mtime, usegmt=True)

        start, end = 0, size - 1
        status = 200
        wanted = self.headers.get("Range")
        if_range = self.headers.get("If-Range")
        if wanted and fault != "ignore-range" and (if_range is None or if_range in (etag, modified)):
            parsed = parse_range(wanted, size)
            if parsed is None:
                return self.simple(416, headers=[("Content-Range", "bytes */%d" % size)], head=head)
            start, end = parsed
            status = 206

        length = end - start + 1 if size else 0
        extra = 0
        if fault == "oversized":
            extra = OVERSIZE
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        if fault == "endless":
            self.send_header("Connection", "close")
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(length + extra))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", modified)
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if head:
            return
        limit = length
        if fault in ("truncate", "stall"):
            limit = length // 2
        elif fault.startswith("stall-after:"):
            limit = min(length, int(fault[len("stall-after:"):]))
        # "trickle" sends small pieces with pauses, so that the whole body
        # takes far longer than any one silence in it; "drip" sends so little
        # that it never falls silent for long and never gets anywhere.
        piece = CHUNK
        if fault == "trickle":
            piece = TRICKLE_PIECE
        elif fault == "drip":
            piece = 1
        try:
            with open(target, "rb") as f:
                f.seek(start)
                remaining = limit
                while remaining > 0:
                    block = f.read(min(piece, remaining))
                    if not block:
                        break
                    self.wfile.write(block)
                    remaining -= len(block)
                    if fault in ("trickle", "drip"):
                        self.wfile.flush()
                        time.sleep(TRICKLE_PAUSE if fault == "trickle" else DRIP_PAUSE)
            if fault == "oversized":
                self.send_noise(extra)
            elif fault == "endless":
                self.send_noise(None)
        except (OSError, ssl.SSLError):
            self.close_connection = True
            return
        if fault == "truncate":
            self.close_connection = True
        elif fault == "stall" or fault.startswith("stall-after:"):
            self.wfile.flush()
            self.hang()

    def send_noise(self, count):
        """Bytes that belong to no file: `count` of them, or until the client hangs up."""
        block = b"\x5a" * CHUNK
        while count is None or count > 0:
            n = CHUNK if count is None else min(CHUNK, count)
            self.wfile.write(block[:n])
            if count is not None:
                count -= n


def parse_range(header, size):
    """One byte range of "bytes=a-b", "bytes=a-" or "bytes=-n"; None when unsatisfiable."""
    if not header.startswith("bytes=") or "," in header:
        return None
    first, _, last = header[len("bytes="):].strip().partition("-")
    try:
        if first == "":
            count = int(last)
            if count <= 0:
                return None
            return max(0, size - count), size - 1
        start = int(first)
        end = int(last) if last else size - 1
    except ValueError:
        return None
    if start >= size or end < start:
        return None
    return start, min(end, size - 1)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--folder", required=True, help="files of the release")
    parser.add_argument("--repo", default="varnhold-project/varnhold")
    parser.add_argument("--tag", default="v1")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--control", default="", help="folder for fault.json and requests.jsonl")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--exit-with-stdin", action="store_true")
    options = parser.parse_args()

    server = Server(("127.0.0.1", options.port), options)
    if options.exit_with_stdin:
        def watch():
            while sys.stdin.buffer.read(65536):
                pass
            os._exit(0)

        threading.Thread(target=watch, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
