#!/usr/bin/env python3
# The loopback server of the Orca test, reached by the program as its HTTP proxy:
#   orca_test_server.py PORT_FILE LOG_FILE
# It listens on a free port of 127.0.0.1 and writes the port to PORT_FILE. The catalogue's test file
# is served whole; the first request for the game answers 503 with a Retry-After of a second, the
# second (the window's next attempt) 404, later ones send it slowly (16 KiB every 100 ms), so that a
# download of it can be cancelled half-way. Anything else is a small portal page.
# LOG_FILE gets one line per answer as it starts ("test.txt 200", "jazz2swf.zip 503", ...) and
# "jazz2swf.zip sending" once the slow body has begun.
import http.server
import os
import sys
import threading

TEST_BODY = b"plik testowy\n"
GAME_SIZE = 10 * 1024 * 1024 + 512 * 1024
PAGE = b"<!doctype html><html><head><title>Velquoria</title></head><body><p>Portal</p></body></html>"

lock = threading.Lock()
game_requests = 0


def log(line):
    with lock, open(sys.argv[2], "a") as f:
        f.write(line + "\n")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, content_type="application/octet-stream"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        global game_requests
        path = self.path.split("?", 1)[0]
        if path.endswith("/tovrel/test.txt"):
            log("test.txt 200")
            self.answer(200, TEST_BODY)
        elif path.endswith("/jazz2swf.zip"):
            with lock:
                game_requests += 1
                count = game_requests
            if count == 1:
                log("jazz2swf.zip 503")
                self.send_response(503)
                self.send_header("Retry-After", "1")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if count == 2:
                log("jazz2swf.zip 404")
                self.answer(404, b"not here\n", "text/plain")
                return
            log("jazz2swf.zip 200")
            self.send_response(200)
            self.send_header("Content-Length", str(GAME_SIZE))
            self.end_headers()
            sent = 0
            try:
                while sent < GAME_SIZE:
                    piece = min(16384, GAME_SIZE - sent)
                    self.wfile.write(b"z" * piece)
                    self.wfile.flush()
                    sent += piece
                    if sent == piece:
                        log("jazz2swf.zip sending")
                    threading.Event().wait(0.1)
            except OSError:
                log("jazz2swf.zip closed by the client")
        else:
            self.answer(200, PAGE, "text/html; charset=utf-8")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
server.serve_forever()
