#!/usr/bin/env python3
"""A throw-away HTTP server on 127.0.0.1 for tests of the program's requests.

It binds port 0 and prints the port as the first line on standard output,
records every request (method, path, headers, body) as one JSON line in the
record file, answers with the configured status and body, or never answers
(--silent: the connection is held open until the lifetime ends). --endless
sends the body over and over until the client goes or the lifetime ends;
--header-bytes adds a header of that many bytes. It exits by
itself after --requests requests or after --lifetime seconds, whichever comes
first, and prints "connections N" (connections accepted) as its last line.
"""
import argparse
import http.server
import json
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record", help="JSON-lines file receiving one line per request")
    parser.add_argument("--status", type=int, default=200)
    parser.add_argument("--body", default="")
    parser.add_argument("--silent", action="store_true", help="never answer")
    parser.add_argument("--endless", action="store_true", help="repeat the body without end")
    parser.add_argument("--header-bytes", type=int, default=0)
    parser.add_argument("--requests", type=int, default=1)
    parser.add_argument("--lifetime", type=float, default=5.0)
    args = parser.parse_args()

    deadline = time.monotonic() + args.lifetime
    lock = threading.Lock()
    state = {"requests": 0, "connections": 0}
    record = open(args.record, "a", encoding="utf-8")

    class Handler(http.server.BaseHTTPRequestHandler):
        def handle_request_body(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            entry = {
                "method": self.command,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.decode("utf-8", errors="replace"),
            }
            with lock:
                record.write(json.dumps(entry) + "\n")
                record.flush()
                state["requests"] += 1
            if args.silent:
                time.sleep(max(0.0, deadline - time.monotonic()))
                self.close_connection = True
                return
            payload = args.body.encode("utf-8")
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            if args.header_bytes:
                self.send_header("X-Filler", "f" * args.header_bytes)
            if not args.endless:
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)
                return
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            chunk = (payload or b"x") * max(1, 65536 // max(1, len(payload)))
            try:
                while time.monotonic() < deadline:
                    self.wfile.write(chunk)
            except OSError:
                pass

        do_POST = do_GET = do_PUT = handle_request_body

        def log_message(self, *unused):
            pass

    class Server(http.server.ThreadingHTTPServer):
        daemon_threads = True

        def verify_request(self, request, client_address):
            with lock:
                state["connections"] += 1
            return True

    server = Server(("127.0.0.1", 0), Handler)
    server.timeout = 0.05
    print(server.server_address[1], flush=True)
    while time.monotonic() < deadline:
        with lock:
            done = state["requests"] >= args.requests
        if done and threading.active_count() == 1:
            break
        server.handle_request()
    server.server_close()
    record.close()
    with lock:
        print(f"connections {state['connections']}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
