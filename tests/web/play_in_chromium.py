#!/usr/bin/env python3
"""The web build played in headless Chromium, served by the reference server.

The server serves the page; Chromium, driven in real time over its DevTools pipe (messages of
JSON ended by a NUL byte), opens /play?autoplay=3&seed=1&fast=1 in a 390x844 touch viewport and
reads the bot's JSON line from the page; a reload plays on from the level the first run stored
in IndexedDB; then the game is opened for a person and a screenshot of it is saved. Prints the
page's figures (download size, first frame, frame time, memory) as one JSON line.

Exits 77 (skipped) with the reason when emscripten, Chromium or the web build is missing. With
SQ_WEB_ONLY_PAGE=1 it skips the bot's runs and only opens the game, in a fresh profile: the
figures are then those of a first visit (nothing cached).

usage: play_in_chromium.py SERVER WEB_DIR [SCREENSHOT.png]
"""

import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

SKIP = 77
LEVELS = 3
# Real time allowed for the page to load and for one bot run (its frames run back to back).
LOAD_SECONDS = 60
RUN_SECONDS = 180


def skip(reason):
    print(f"SKIPPED: {reason}")
    sys.exit(SKIP)


def fail(reason):
    print(f"FAILED: {reason}")
    sys.exit(1)


class ReservedPort:
    """A loopback port held by a bound socket that never listens; the server binds it too
    (both set SO_REUSEPORT), and no other process is handed it meanwhile."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
        self.socket.bind(("127.0.0.1", 0))
        self.number = self.socket.getsockname()[1]


class Browser:
    """Headless Chromium over --remote-debugging-pipe (fds 3 and 4 of the child)."""

    def __init__(self, chromium, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        os.set_inheritable(to_child_r, True)
        os.set_inheritable(from_child_w, True)

        def wire():
            os.dup2(to_child_r, 3)
            os.dup2(from_child_w, 4)

        self.process = subprocess.Popen(
            [chromium, "--headless=new", "--remote-debugging-pipe", "--no-sandbox", "--disable-gpu",
             "--use-gl=swiftshader", "--enable-unsafe-swiftshader", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", f"--user-data-dir={profile}",
             "--autoplay-policy=no-user-gesture-required", "about:blank"],
            # The fds are closed after preexec_fn runs, all but these: 3 and 4 are the wired ones.
            pass_fds=(3, 4, to_child_r, from_child_w), preexec_fn=wire,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buffer = b""
        self.next_id = 0
        self.session = None
        self.console = []

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_child, json.dumps(message).encode() + b"\0")
        return self.wait_for(lambda m: m.get("id") == self.next_id, 60)

    def read_message(self, timeout):
        import select
        deadline = time.monotonic() + timeout
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.from_child], [], [], left)
            if not ready:
                return None
            chunk = os.read(self.from_child, 1 << 20)
            if not chunk:
                fail("Chromium closed its pipe")
            self.buffer += chunk
        raw, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(raw)

    def wait_for(self, matches, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            message = self.read_message(deadline - time.monotonic())
            if message is None:
                break
            if message.get("method") == "Runtime.consoleAPICalled":
                args = message["params"].get("args", [])
                self.console.append(" ".join(str(a.get("value", a.get("description", ""))) for a in args))
            elif message.get("method") == "Runtime.exceptionThrown":
                details = message["params"]["exceptionDetails"]
                self.console.append("exception: " + details.get("exception", {}).get("description", details.get("text", "")))
            if matches(message):
                if "error" in message:
                    fail(f"DevTools: {message['error']}")
                return message
        return None

    def evaluate(self, expression):
        reply = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if not reply:
            fail(f"no answer evaluating {expression}")
        return reply["result"]["result"].get("value")

    def poll(self, expression, timeout):
        """Reads the page every tenth of a second (bounded by timeout) until the value is truthy."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = self.evaluate(expression)
            if value:
                return value
            self.wait_for(lambda m: False, 0.1)
        return None

    def tap(self, x, y):
        """A finger's press and release at a point of the viewport."""
        self.send("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": x, "y": y}]})
        self.wait_for(lambda m: False, 0.1)
        self.send("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except OSError:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def renderer_peak_kb(root_pid):
    """The largest peak resident size (VmHWM) among the renderer processes under the browser."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                parent = int(stat.read().rsplit(")", 1)[1].split()[1])
            children.setdefault(parent, []).append(int(entry))
        except (OSError, ValueError, IndexError):
            pass
    peak, todo = 0, [root_pid]
    while todo:
        pid = todo.pop()
        todo.extend(children.get(pid, []))
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                if b"--type=renderer" not in cmdline.read():
                    continue
            with open(f"/proc/{pid}/status") as status:
                for line in status:
                    if line.startswith("VmHWM:"):
                        peak = max(peak, int(line.split()[1]))
        except OSError:
            pass
    return peak


def black_share(png):
    """The share of pure black pixels in a PNG of 8-bit RGB or RGBA (as Chromium captures)."""
    chunks, pos = [], 8
    while pos < len(png):
        length = int.from_bytes(png[pos:pos + 4], "big")
        kind, body = png[pos + 4:pos + 8], png[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big"), body[8], body[9]
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    if depth != 8 or colour not in (2, 6):
        fail(f"a screenshot of depth {depth} and colour type {colour}")
    size = 3 if colour == 2 else 4
    stride, raw = width * size, zlib.decompress(b"".join(chunks))
    previous, black, at = bytearray(stride), 0, 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for x in range(stride):
            left = line[x - size] if x >= size else 0
            up, corner = previous[x], previous[x - size] if x >= size else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up), (abs(guess - corner), 2, corner))[2]
                line[x] = (line[x] + nearest) & 255
        black += sum(1 for x in range(0, stride, size) if not any(line[x:x + 3]))
        previous = line
    return black / (width * height)


def page_size(web_dir):
    """Bytes a browser downloads: the compressed program and packed files."""
    total = 0
    for name in ("songquiz.wasm", "songquiz.data", "songquiz.js", "songquiz.worker.js", "songquiz.html"):
        path = os.path.join(web_dir, name)
        if os.path.exists(path + ".gz"):
            total += os.path.getsize(path + ".gz")
        elif os.path.exists(path):
            total += os.path.getsize(path)
    return total


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    server_exe, web_dir = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else None
    if not shutil.which("emcc"):
        skip("emscripten is not installed (scripts/web installs it)")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not chromium:
        skip("Chromium is not installed (scripts/setup-deps installs it)")
    if not os.path.exists(os.path.join(web_dir, "songquiz.html")):
        skip(f"the web build is missing ({web_dir}/songquiz.html; scripts/web builds it)")
    if not os.path.exists(server_exe):
        fail(f"no server at {server_exe}")

    port = ReservedPort()
    origin = f"http://127.0.0.1:{port.number}"
    server = subprocess.Popen([server_exe, "--port", str(port.number), "--web", web_dir],
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    profile = tempfile.mkdtemp(prefix="songquiz-chromium-")
    browser = None
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port.number), 0.2).close()
                break
            except OSError:
                if server.poll() is not None:
                    fail(f"the server ended: {server.stderr.read().decode(errors='replace')}")
                time.sleep(0.05)
        browser = Browser(chromium, profile)
        target = browser.send("Target.createTarget", {"url": "about:blank"}, session=False)
        attached = browser.send("Target.attachToTarget",
                                {"targetId": target["result"]["targetId"], "flatten": True}, session=False)
        browser.session = attached["result"]["sessionId"]
        for method in ("Page.enable", "Runtime.enable", "Performance.enable"):
            browser.send(method)
        browser.send("Emulation.setDeviceMetricsOverride",
                     {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
        browser.send("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})

        def run_bot():
            browser.send("Page.navigate", {"url": f"{origin}/play?autoplay={LEVELS}&seed=1&fast=1"})
            text = browser.poll("document.getElementById('autoplay-result') && "
                                "document.getElementById('autoplay-result').textContent", LOAD_SECONDS + RUN_SECONDS)
            if not text:
                tail = "\n".join(browser.console[-20:])
                fail(f"the page showed no result line; its console ended:\n{tail}")
            line = json.loads(text)
            if "error" in line:
                fail(f"the bot failed: {line['error']}")
            return line

        if os.environ.get("SQ_WEB_ONLY_PAGE"):
            first = second = None
        else:
            first = run_bot()
        if first and first["levels_played"] != LEVELS:
            fail(f"played {first['levels_played']} levels, not {LEVELS}: {first}")
        # A fresh page starts at level 1; each level passed is one level on, and coins never go below 0.
        if first and (first["coins"] < 0 or first["final_level"] != 1 + first["levels_passed"]):
            fail(f"inconsistent line: {first}")
        second = run_bot() if first else None
        if second and second["final_level"] != first["final_level"] + second["levels_passed"]:
            fail(f"the reload did not continue at level {first['final_level']}: {second}")
        if second and second["coins"] < 0:
            fail(f"negative coins after the reload: {second}")

        # The game for a person: time to its first frame, then its frames for a while.
        started = time.monotonic()
        browser.send("Page.navigate", {"url": f"{origin}/play"})
        stats = browser.poll("typeof Module !== 'undefined' && Module._songquiz_frame_stats && "
                             "JSON.parse(UTF8ToString(Module._songquiz_frame_stats())).first_frame_ms > 0 && "
                             "UTF8ToString(Module._songquiz_frame_stats())", LOAD_SECONDS)
        if not stats:
            fail("the game drew no frame; console:\n" + "\n".join(browser.console[-20:]))
        wall_to_first = time.monotonic() - started
        first_frame_ms = json.loads(stats)["first_frame_ms"]
        # Into a level as a player goes, by touch: the consent box and start on the launch
        # screen, then, once the returning player's full-screen ad has counted down and let
        # them in, start on the home screen (points of the 390x844 viewport).
        for x, y, settle in ((97, 653, 0.5), (195, 560, 7), (195, 570, 2)):
            browser.tap(x, y)
            browser.wait_for(lambda m: False, settle)
        browser.evaluate("Module._songquiz_frame_stats_reset()")
        browser.wait_for(lambda m: False, 4)
        stats = json.loads(browser.evaluate("UTF8ToString(Module._songquiz_frame_stats())"))
        # The picture fills the canvas the page fitted to the viewport: a renderer drawing at the
        # page's size into a canvas of the screen's pixels leaves most of the box black.
        box = json.loads(browser.evaluate("JSON.stringify(document.getElementById('canvas').getBoundingClientRect())"))
        small = browser.send("Page.captureScreenshot", {"format": "png", "clip": {
            "x": box["x"], "y": box["y"], "width": box["width"], "height": box["height"], "scale": 0.25}})
        blacked = black_share(base64.b64decode(small["result"]["data"]))
        if blacked > 0.05:
            fail(f"{blacked:.0%} of the canvas is black: the game does not fill it")
        if screenshot:
            shot = browser.send("Page.captureScreenshot", {"format": "png"})
            with open(screenshot, "wb") as out:
                out.write(base64.b64decode(shot["result"]["data"]))
        heap = browser.evaluate("Module.HEAP8 ? Module.HEAP8.length : 0")
        metrics = {m["name"]: m["value"] for m in browser.send("Performance.getMetrics")["result"]["metrics"]}
        figures = {
            "first_run": first,
            "reload_run": second,
            "download_bytes_compressed": page_size(web_dir),
            "first_frame_ms_since_navigation": first_frame_ms,
            "first_frame_wall_s": round(wall_to_first, 2),
            "level_frames": stats["frames"],
            "level_frame_ms_median": stats["frame_ms_median"],
            "level_frame_ms_p99": stats["frame_ms_p99"],
            "wasm_memory_bytes": heap,
            "renderer_peak_rss_kb": renderer_peak_kb(browser.process.pid),
            "js_heap_total_bytes": metrics.get("JSHeapTotalSize"),
        }
        print(json.dumps(figures))
        return 0
    finally:
        if browser:
            browser.close()
        server.terminate()
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
