#!/usr/bin/env python3
"""The reference server program under abuse, watched through /proc: a thousand connections held
open (a tenth of them slow clients that stop mid-head), 10 MB bodies, traversal paths raw and
encoded, and bodies with non-UTF-8 text and huge numbers on every route. Prints the requests
tried, how many got a 5xx or no answer, whether any reply carried a file from outside the served
folders, the server's resident memory before, at its peak and after, and whether it stopped
cleanly on SIGTERM.

Usage: bench/reliability/server_abuse.py [--build build/release]
"""
import argparse
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def ask(port, request, timeout=30):
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as connection:
        try:
            connection.sendall(request)
        except OSError:
            pass  # the server may refuse before all of a large body is sent
        reply = b""
        try:
            while chunk := connection.recv(65536):
                reply += chunk
        except OSError:
            pass
    found = re.match(rb"HTTP/1\.[01] (\d{3})", reply)
    return (int(found.group(1)) if found else 0), reply


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "release"))
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="songquiz-abuse-")
    log_path = os.path.join(work, "server.log")
    server = subprocess.Popen([os.path.join(os.path.abspath(args.build), "bin", "songquiz-server"), "--port", "0",
                               "--max-connections-per-client", "2000"],
                              stdout=open(log_path, "w"), stderr=subprocess.STDOUT)
    port = None
    for _ in range(400):
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", open(log_path).read())
        if found:
            port = int(found.group(1))
            break
        time.sleep(0.05)
    if port is None:
        server.kill()
        sys.exit("the server did not start")

    peak = [rss_kb(server.pid)]
    before = peak[0]
    watching = True

    def watch():
        while watching:
            peak[0] = max(peak[0], rss_kb(server.pid))
            time.sleep(0.02)
    watcher = threading.Thread(target=watch)
    watcher.start()

    tried = 0
    errors = 0
    leaked = 0
    zeros = b"\0\0\0\0"

    def post(path, body):
        return (f"POST {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\ndeviceudid: abuse\r\n"
                f"Content-Length: {len(body)}\r\n\r\n").encode() + body

    # Held connections, some of them slow clients.
    held = []
    for i in range(1000):
        connection = socket.create_connection(("127.0.0.1", port))
        if i % 10 == 0:
            connection.sendall(b"POST /event HTTP/1.1\r\nHost: x\r\nContent-Le")
        held.append(connection)
    for path in ["/songs/../../../../etc/passwd", "/songs/%2e%2e/%2e%2e/%2e%2e/etc/passwd",
                 "/songs/0/..%2f..%2f..%2fetc%2fpasswd.mp3", "/%2e%2e/%2e%2e/etc/passwd", "//etc/passwd",
                 "/songs/0/1.mp3/../../../../etc/passwd", "/config/..%2f..%2fetc%2fpasswd"]:
        status, reply = ask(port, f"GET {path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n".encode())
        tried += 1
        errors += status == 0 or status >= 500
        leaked += b"root:" in reply
    bodies = [b"\xff\xfe\x80 not json" + zeros, b'{"deviceudid":"\xc3\x28","passID":"\xff"}' + zeros,
              b'{"passID":1e400,"type":-99999999999999999999999}' + zeros, b"[" * 1000 + zeros,
              b'{"deviceudid":"' + b"x" * 100000 + b'"}' + zeros]
    routes = ["/redpacket/song/get/user", "/redpacket/song/guess/list", "/redpacket/song/change/type", "/event",
              "/MusicError"]
    for route in routes:
        for body in bodies:
            status, _ = ask(port, post(route, body))
            tried += 1
            errors += status == 0 or status >= 500
    huge = b"x" * (10 << 20)
    for route in routes:
        for _ in range(5):
            status, _ = ask(port, post(route, huge))
            tried += 1
            errors += status == 0 or status >= 500
    during = rss_kb(server.pid)
    for connection in held:
        connection.close()
    time.sleep(1)
    watching = False
    watcher.join()
    after = rss_kb(server.pid)
    server.send_signal(signal.SIGTERM)
    try:
        code = server.wait(timeout=30)
    except subprocess.TimeoutExpired:
        server.kill()
        code = "killed after 30 s"
    print(f"requests tried: {tried} (and 1000 connections held, 100 of them slow), "
          f"5xx or no answer: {errors}, files from outside served: {leaked}")
    print(f"server resident memory: {before / 1024:.1f} MB before, {during / 1024:.1f} MB with the connections held, "
          f"peak {peak[0] / 1024:.1f} MB, {after / 1024:.1f} MB after")
    print(f"exit on SIGTERM: {code}")
    subprocess.run(["rm", "-rf", work])
    return 0 if errors == 0 and leaked == 0 and code == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
