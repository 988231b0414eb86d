#!/usr/bin/env python3
"""A throw-away HTTP server on 127.0.0.1 for tests of the program's requests.

It binds port 0 and prints the port as the first line on standard output,
records every request (method, path, headers, body) as one JSON line in the
record file, and answers with the configured status and body, or never
answers (--silent: the connection is held open until the server stops).
--endless sends the body over and over until the client goes or the server
stops; --drip SECONDS sends one byte of it every SECONDS instead, without
end; --header-bytes adds a header of that many bytes.

The test says when it is done by closing the server's standard input. The
server then waits until --requests requests have come in (they may still be
on their way when the client has given up on them), takes any connection
still waiting to be accepted, lets the held connections go, and exits,
printing "connections N" (connections accepted) as its last line. Nothing
here waits on a fixed time: --lifetime only bounds a test that never says it
is done or whose requests never come.
"""
import argparse
import http.server
import json
import select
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
    parser.add_argument("--drip", type=float, default=0.0, help="send one byte every this many seconds, without end")
    parser.add_argument("--header-bytes", type=int, default=0)
    parser.add_argument("--requests", type=int, default=1, help="requests to wait for once the test is done")
    parser.add_argument("--lifetime", type=float, default=60.0, help="the longest the server runs")
    args = parser.parse_args()

    deadline = time.monotonic() + args.lifetime
    lock = threading.Lock()
    state = {"requests": 0, "connections": 0, "active": 0}
    changed = threading.Condition(lock)
    released = threading.Event()  # set when the server stops: held connections end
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
                changed.notify_all()
            if args.silent:
                released.wait(max(0.0, deadline - time.monotonic()))
                self.close_connection = True
                return
            payload = args.body.encode("utf-8")
            self.send_response(args.status)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            if args.header_bytes:
                self.send_header("X-Filler", "f" * args.header_bytes)
            if not args.endless and not args.drip:
                self.send_header("Content-Length", str(len(payload)))
                self.end_headers()
                self.wfile.write(payload)
                return
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            if args.drip:
                byte = (payload or b"x")[:1]
                try:
                    while time.monotonic() < deadline:
                        self.wfile.write(byte)
                        self.wfile.flush()
                        if released.wait(args.drip):
                            break
                except OSError:
                    pass
                return
            chunk = (payload or b"x") * max(1, 65536 // max(1, len(payload)))
            try:
                while time.monotonic() < deadline and not released.is_set():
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
                state["active"] += 1
            return True

        def process_request_thread(self, request, client_address):
            try:
                super().process_request_thread(request, client_address)
            finally:
                with lock:
                    state["active"] -= 1
                    changed.notify_all()

    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)

    # The test closes our standard input when it is done (or when it ends in
    # any way, a crash included).
    done = threading.Event()

    def watch_stdin():
        while sys.stdin.buffer.read(4096):
            pass
        done.set()

    threading.Thread(target=watch_stdin, daemon=True).start()

    def expected_requests_in():
        with lock:
            return state["requests"] >= args.requests

    # Connections are accepted as they come until the test is done and every
    # request it expects is recorded.
    while time.monotonic() < deadline and not (done.is_set() and expected_requests_in()):
        ready, _, _ = select.select([server], [], [], 0.05)
        if ready:
            server.handle_request()
    # A connection made before the test was done is counted even if it was
    # not accepted yet: the kernel completed it before the client went on.
    while select.select([server], [], [], 0)[0]:
        server.handle_request()
    released.set()
    with changed:
        changed.wait_for(lambda: state["active"] == 0, timeout=max(0.0, deadline - time.monotonic()))
    server.server_close()
    record.close()
    with lock:
        print(f"connections {state['connections']}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
