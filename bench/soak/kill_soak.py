#!/usr/bin/env python3
"""Kills the bot with SIGKILL at random moments, many times over one data folder, with the reference
server up, and checks what a player would lose after each kill:

  * the store opens and SQLite's integrity check says "ok";
  * the level never goes backwards from one run to the next, and coins and lives stay in range;
  * every song in the cache under its final name decodes to its end (no truncated file);
  * the cash balance the game keeps is never more than the cash server's ledger holds for it (a kill
    between the server's credit and its reply may leave it behind until the next login), the ledger's
    rows add up to its balances, and after a last run that ends on its own the two are equal.

Usage: bench/soak/kill_soak.py [--build build/release] [--kills 200] [--seed 1]
Prints one line per failed check and "kill soak: N/N intact" at the end; exits 1 on a failure.
"""
import argparse
import os
import random
import re
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time


def start_server(build, work):
    log = open(os.path.join(work, "server.log"), "w")
    server = subprocess.Popen([os.path.join(build, "bin", "songquiz-server"), "--port", "0",
                               "--db", os.path.join(work, "server.db")], stdout=log, stderr=subprocess.STDOUT)
    for _ in range(400):
        text = open(os.path.join(work, "server.log")).read()
        found = re.search(r"listening on http://127\.0\.0\.1:(\d+)", text)
        if found:
            return server, int(found.group(1))
        time.sleep(0.05)
    server.kill()
    sys.exit("the server did not start:\n" + text)


def read_store(path):
    """The store's entries by key, and its integrity check."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as store:
        check = store.execute("PRAGMA integrity_check").fetchone()[0]
        entries = {key: value for key, value in store.execute("SELECT key, value FROM entries")}
    return check, entries


def cached_songs(data):
    """The song cache's files under their final names (the cache names songs N_M.jpg; a download in
    progress has another name until it is whole)."""
    folder = os.path.join(data, "Music")
    if os.path.isdir(folder):
        for name in os.listdir(folder):
            if re.fullmatch(r"\d+_\d+\.(jpg|mp3)", name):
                yield os.path.join(folder, name)


def ledger(work, udid):
    """The cash server's balance in fen for a player (None when it has none), and whether the
    ledger's rows add up to the balances."""
    with sqlite3.connect(f"file:{os.path.join(work, 'server.db')}?mode=ro", uri=True) as db:
        row = db.execute("SELECT balance_fen FROM cash_accounts WHERE udid = ?", (udid,)).fetchone()
        rows = db.execute("SELECT COALESCE(SUM(fen), 0) FROM cash_ledger").fetchone()[0]
        balances = db.execute("SELECT COALESCE(SUM(balance_fen), 0) FROM cash_accounts").fetchone()[0]
    return (row[0] if row else None), rows == balances


def game_cash_fen(entries):
    """The balance the game keeps (yuan under "<player id>PlayerMoney"), in fen; None without one."""
    player = entries.get("PlayerId")
    money = entries.get(f"{player}PlayerMoney") if player else None
    return None if money is None else round(float(money) * 100)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(os.path.dirname(__file__), "..", "..", "build", "release"))
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    decode = os.path.join(build, "bin", "sq_decode")
    rng = random.Random(args.seed)
    work = tempfile.mkdtemp(prefix="songquiz-kill-soak-")
    data = os.path.join(work, "data")
    server, port = start_server(build, work)
    failures = []
    intact = 0
    previous_level = 0
    final_cash = ""
    decoded = set()  # songs already checked whole; a cache file is written once under its name
    try:
        for run in range(1, args.kills + 1):
            game = subprocess.Popen([os.path.join(build, "bin", "songquiz"), "--headless", "--fast",
                                     "--autoplay", "1000", "--seed", str(args.seed * 100000 + run),
                                     "--data-dir", data, "--setting", f"serverHost=http://127.0.0.1:{port}"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(rng.uniform(0.2, 2.5))
            game.send_signal(signal.SIGKILL)
            game.wait()
            problems = []
            store = os.path.join(data, "store.db")
            if not os.path.exists(store):
                problems.append("no store")
            else:
                check, entries = read_store(store)
                if check != "ok":
                    problems.append(f"integrity check: {check}")
                level = int(entries.get("num_Level_Id", 0))
                if level < previous_level:
                    problems.append(f"level went back from {previous_level} to {level}")
                previous_level = max(previous_level, level)
                if int(entries.get("num_coins", 0)) < 0:
                    problems.append(f"negative coins {entries.get('num_coins')}")
                if not 0 <= int(entries.get("num_lives", 0)) <= 5:
                    problems.append(f"lives out of range {entries.get('num_lives')}")
                shown = game_cash_fen(entries)
                held, summed = ledger(work, entries.get("__CommonUtils_UDID___", ""))
                if not summed:
                    problems.append("the ledger's rows do not add up to its balances")
                if shown is not None and (held is None or shown > held):
                    problems.append(f"the game keeps {shown} fen, the ledger {held}")
            for song in cached_songs(data):
                if song in decoded:
                    continue
                if subprocess.run([decode, song], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                    problems.append(f"cached song does not decode: {os.path.basename(song)}")
                else:
                    decoded.add(song)
            if problems:
                failures.append((run, problems))
                for problem in problems:
                    print(f"run {run}: {problem}")
            else:
                intact += 1
        # A last run that ends on its own logs in again, so the game holds the ledger's balance.
        subprocess.run([os.path.join(build, "bin", "songquiz"), "--headless", "--fast", "--autoplay", "3", "--seed", "7",
                        "--data-dir", data, "--setting", f"serverHost=http://127.0.0.1:{port}"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300, check=True)
        _, entries = read_store(os.path.join(data, "store.db"))
        shown = game_cash_fen(entries)
        held, _ = ledger(work, entries.get("__CommonUtils_UDID___", ""))
        if shown != held:
            failures.append((args.kills + 1, [f"after the last run the game keeps {shown} fen, the ledger {held}"]))
            print(failures[-1][1][0])
        final_cash = f", {held} fen in the ledger and the game"
    finally:
        server.terminate()
        server.wait()
    print(f"kill soak: {intact}/{args.kills} intact (level {previous_level} reached, {len(decoded)} cached songs "
          f"checked{final_cash})")
    subprocess.run(["rm", "-rf", work])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
