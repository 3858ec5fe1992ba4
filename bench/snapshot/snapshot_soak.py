#!/usr/bin/env python3
"""A long run of the real program through its host, as a busy front end
drives it: an agent run every few seconds whose agent (the fake agent of
tests/fixtures, as claude) prints a few megabytes of its real output format,
and the snapshot asked five times a second. Every few minutes it prints the
runs done, the snapshot's size and median time, the program's resident
memory (now and its peak) and the database's size: the snapshot's size and
time level off once the runs fill what it shows, and the memory stays flat.

usage: snapshot_soak.py <path of brindlemoor> [minutes] [seconds between reports]
"""

import json
import os
import pathlib
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SOURCE = pathlib.Path(__file__).resolve().parents[2]
FIXTURES = SOURCE / "tests" / "fixtures" / "agents"
RUN_EVERY = 3.0  # seconds
SNAPSHOTS_PER_SECOND = 5
TRANSCRIPT_BYTES = 3_400_000


def call(port, token, command, request):
    body = json.dumps({"request": request}).encode()
    asked = urllib.request.Request(f"http://127.0.0.1:{port}/ipc/{command}", data=body, method="POST",
                                   headers={"Authorization": f"Bearer {token}", "Content-Type": "application/json"})
    with urllib.request.urlopen(asked, timeout=120) as answer:
        return answer.read()


def memory_mb(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                figures[key] = int(value.split()[0]) / 1000
    return figures.get("VmRSS", 0), figures.get("VmHWM", 0)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 30
    every = float(sys.argv[3]) if len(sys.argv) > 3 else 300
    # Outside the checkout: a project made inside it would be taken as part of
    # the checkout's own repository, and its runs' worktrees registered there.
    root = pathlib.Path(tempfile.mkdtemp(prefix="snapshot-soak-"))
    data = root / "data"
    home = root / "home"
    (home / "bin").mkdir(parents=True)
    os.symlink(FIXTURES / "fake_agent.mjs", home / "bin" / "claude")
    stream = (FIXTURES / "claude" / "stream.jsonl").read_text()
    (root / "transcript.jsonl").write_text(stream * (TRANSCRIPT_BYTES // len(stream) + 1))
    (root / "recording.json").write_text(json.dumps({"claude": [{"stdoutFile": "transcript.jsonl"}]}))
    node = os.path.dirname(shutil.which("node") or "/usr/bin/node")
    environment = {"BRINDLEMOOR_DATA_DIR": str(data), "BRINDLEMOOR_SHELL_PORT": "0", "HOME": str(home),
                   "XDG_DATA_HOME": str(home / "xdg-data"), "XDG_CONFIG_HOME": str(home / "xdg-config"),
                   "PATH": f"{home / 'bin'}:{node}:/usr/bin:/bin",
                   "FAKE_AGENT_RECORDING": str(root / "recording.json")}
    program = subprocess.Popen([binary], env=environment, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        return soak(program, data, home, minutes, every)
    finally:
        program.send_signal(signal.SIGTERM)
        program.wait(timeout=60)
        shutil.rmtree(root, ignore_errors=True)


def soak(program, data, home, minutes, every):
    program.stdout.readline()  # the start line; the host listens from then on
    shell = json.loads((data / "window-shell.json").read_text())
    port, token = shell["port"], shell["token"]

    repo = home / "repo"
    repo.mkdir()
    call(port, token, "phase_five_create_workspace",
         {"path": str(repo), "name": "repo", "initializeGit": True, "createInitialCommit": True,
          "terminals": ["powershell"], "startWorkspace": False})
    database = sqlite3.connect(f"file:{data / 'brindlemoor.sqlite'}?mode=ro", uri=True, check_same_thread=False)
    workspace = database.execute("SELECT id FROM workspaces").fetchone()[0]

    stop = threading.Event()
    lock = threading.Lock()
    snapshots = []  # (size, seconds) since the last report

    def start_runs():
        count = 0
        while not stop.wait(RUN_EVERY):
            count += 1
            call(port, token, "phase_seven_create_task",
                 {"workspaceId": workspace, "prompt": f"Read the whole project ({count})", "agents": ["claude"]})

    def ask_snapshots():
        while not stop.wait(1 / SNAPSHOTS_PER_SECOND):
            started = time.monotonic()
            size = len(call(port, token, "phase_five_snapshot", {}))
            with lock:
                snapshots.append((size, time.monotonic() - started))

    workers = [threading.Thread(target=start_runs), threading.Thread(target=ask_snapshots)]
    for worker in workers:
        worker.start()
    began = time.monotonic()
    print("minutes | runs done | snapshot answer | snapshot time (median) | snapshots | RSS (peak) | database",
          flush=True)
    try:
        while time.monotonic() - began < minutes * 60:
            time.sleep(min(every, max(0.0, minutes * 60 - (time.monotonic() - began))))  # the report interval
            with lock:
                taken, snapshots[:] = list(snapshots), []
            done = database.execute(
                "SELECT count(*) FROM agent_runs WHERE status IN ('completed', 'failed', 'cancelled')").fetchone()[0]
            rss, peak = memory_mb(program.pid)
            size = taken[-1][0] / 1e6 if taken else 0
            median = statistics.median(t for _, t in taken) * 1000 if taken else 0
            stored = sum(f.stat().st_size for f in data.glob("brindlemoor.sqlite*")) / 1e6
            print(f"{(time.monotonic() - began) / 60:7.1f} | {done:9} | {size:12.2f} MB | {median:19.1f} ms | "
                  f"{len(taken):9} | {rss:.0f} MB ({peak:.0f}) | {stored:.0f} MB", flush=True)
    finally:
        stop.set()
        for worker in workers:
            worker.join()
        database.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
