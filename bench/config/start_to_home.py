#!/usr/bin/env python3
"""Time from starting the headless game to its home panel being usable on the default set-up:
songquiz-server on loopback serving its config document, a fresh (empty) data folder. The home
panel is usable once the config is applied and the loading screen's config phase is over; the
game logs "config: record ... applied" at that moment. The headless game walks the launch scene
on its own with --screenshots (consent, play, the progress bar at --fast pace).

    bench/config/start_to_home.py [BUILD_DIR] [RUNS]   (build/release when not given)

For comparison the same start without a server (the shipped copy after a refused connection)."""

import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

MARKER = "; the config phase is over"


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for_server(origin):
    deadline = time.time() + 10
    while time.time() < deadline:
        try:
            with urllib.request.urlopen(origin + "/status", timeout=1) as reply:
                if reply.status == 200:
                    return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("songquiz-server did not come up")


def start_to_marker(build, origin):
    with tempfile.TemporaryDirectory() as data:
        command = [str(build / "bin" / "songquiz"), "--headless", "--fast", "--data-dir", data,
                   "--screenshots", str(Path(data) / "shots"), "--log-level", "info",
                   "--setting", f"serverHost={origin}"]
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            for line in process.stdout:
                if MARKER in line:
                    return time.perf_counter() - start, "remote" if "UserA" in line or "UserB" in line else line
        finally:
            process.kill()
            process.wait()
    raise RuntimeError("the game never applied a config")


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("build/release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    port = free_port()
    origin = f"http://127.0.0.1:{port}"
    server = subprocess.Popen([str(build / "bin" / "songquiz-server"), "--port", str(port)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for_server(origin)
        served = [start_to_marker(build, origin)[0] for _ in range(runs)]
    finally:
        server.terminate()
        server.wait()
    offline = [start_to_marker(build, f"http://127.0.0.1:{free_port()}")[0] for _ in range(runs)]
    for name, times in (("reference server on loopback", served), ("no server (shipped copy)", offline)):
        print(f"start to home panel usable, {name}: median {statistics.median(times) * 1000:.1f} ms, "
              f"min {min(times) * 1000:.1f} ms, max {max(times) * 1000:.1f} ms over {len(times)} runs")


if __name__ == "__main__":
    main()
