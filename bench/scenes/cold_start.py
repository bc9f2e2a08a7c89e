#!/usr/bin/env python3
"""Cold start of the headless game to its first drawn frame, against a minimal SDL program that
opens a software renderer and draws one text. Both are timed from the exec of the process to
the line it prints once its first picture is drawn, and the programs take turns run by run so
that both see the same machine.

    bench/scenes/cold_start.py [BUILD_DIR] [RUNS]   (build/release when not given)

The game logs "screenshots: <screen> drawn N ms after start" for each screen's first drawing;
the launch scene comes first. With --screenshots the run also walks on to the home panel, whose
first frame is reported as well (the walk includes the taps of the launch scene and the fill
of its progress bar at one unit a second of game time, at --fast pace)."""

import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def first_line_time(command, marker):
    """Seconds from starting the command until it prints a line containing marker; None when it
    ends without printing it."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        for line in process.stdout:
            if marker in line:
                return time.perf_counter() - start
    finally:
        process.kill()
        process.wait()
    return None


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("build/release")
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    font = subprocess.run(["fc-match", "-f", "%{file}", "WenQuanYi Micro Hei"], check=True,
                          capture_output=True, text=True).stdout
    minimal = [str(build / "bin" / "minimal_sdl_text"), font]
    with tempfile.TemporaryDirectory() as folder:
        def game(data):
            return [str(build / "bin" / "songquiz"), "--headless", "--data-dir", str(data), "--log-level", "info"]

        def fresh_launch(index):
            return first_line_time(game(Path(folder) / f"fresh{index}"), "Home drawn")

        # A later launch finds its saved game; the first one creates it (durably, with syncs).
        first_line_time(game(Path(folder) / "kept"), "Home drawn")
        tour = game(Path(folder) / "tour") + ["--fast", "--screenshots", str(Path(folder) / "shots"),
                                              "--setting", "Release=false"]
        commands = {
            "minimal SDL text, start to first frame": lambda index: first_line_time(minimal, "drawn "),
            "songquiz --headless, later launch, start to first frame (launch scene)":
                lambda index: first_line_time(game(Path(folder) / "kept"), "Home drawn"),
            "songquiz --headless, first launch, start to first frame (launch scene)": fresh_launch,
            "songquiz --headless --fast --screenshots, start to first frame of the home panel":
                lambda index: first_line_time(tour, "MainScene drawn"),
        }
        figures = {name: [] for name in commands}
        for index in range(runs):
            for name, command in commands.items():
                figures[name].append(command(index))
    baseline = statistics.median(time for time in figures["minimal SDL text, start to first frame"] if time)
    for name, times in figures.items():
        times = [time for time in times if time is not None]
        if not times:
            print(f"{name}: not reached (server levels without a server keep the loading screen up)")
            continue
        median = statistics.median(times)
        print(f"{name}: median {median * 1000:.1f} ms, min {min(times) * 1000:.1f} ms"
              f" ({median / baseline:.2f}x the minimal program)")


if __name__ == "__main__":
    main()
