#!/usr/bin/env python3
"""Times quillet-cli's transfers of the largest sizes against tessaly-sim paced as a 4 Mbaud line.

    bench/cli_bench.py [--rt] [BUILD_DIR] [ROUNDS]        (default: build, 3)

--rt runs the simulator and quillet-cli at real-time priority (SCHED_FIFO 1, needs root), which
keeps a busy machine's other work from standing between a block and the next.

For each transfer it reports the median time from the operation's first log line to its last
(the connect before it is left out), the wire time of the bytes exchanged (10 bits a byte),
their ratio, the same transfer against an unpaced simulator (what the host, the pty and the
simulator add between a block and the next, with no line to wait for), and the write() calls
on the port per request frame (counted with strace -f).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BAUD = 4_000_000
BYTE_S = 10 / BAUD


def frame_out(payload):  # [len][code][payload][check]
    return payload + 3


# name, args, first status line, last status line (as quillet-cli words them), bytes on the wire, request frames (connect's 3 included)
def transfers(work):
    big = os.path.join(work, "chip.bin")
    emu = os.path.join(work, "emu.bin")
    setup = frame_out(4) + 3
    return [
        ("chip write 24c1024", ["chip", "write", "--no-verify", "-m", "24c1024", big], "Writing ", "Written.",
         setup + 1024 * (frame_out(132) + 3), 3 + 1 + 1024),
        ("chip read 24c1024", ["chip", "read", "-m", "24c1024", "-o", os.path.join(work, "back.bin")], "Reading...",
         "Saved to ", setup + frame_out(6) + 131072, 3 + 2),
        ("emu upload 2048", ["emu", "upload", emu], "Uploading to the emulator...", "Uploaded.",
         16 * (frame_out(131) + 3), 3 + 16),
        ("emu download 2048", ["emu", "download", "-o", os.path.join(work, "emu-back.bin")],
         "Downloading from the emulator...", "Downloaded.", 16 * (frame_out(3) + 130), 3 + 16),
    ]


def timed(cli, port, args, first, last):
    """Seconds between the first and the last log line of the operation, as they reach us."""
    p = subprocess.Popen([cli, "-p", port] + args, stderr=subprocess.PIPE, stdout=subprocess.DEVNULL, text=True)
    t0 = t1 = None
    for line in p.stderr:
        now = time.perf_counter()
        if line.startswith(first) and t0 is None:
            t0 = now
        elif line.startswith(last):
            t1 = now
    if p.wait() != 0 or t0 is None or t1 is None:
        sys.exit(f"quillet-cli {' '.join(args)} failed ({p.returncode})")
    return t1 - t0


def port_writes(cli, port, args, work):
    """write() calls on the port's descriptor during the whole command."""
    if not shutil.which("strace"):
        return None
    log = os.path.join(work, "strace.log")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat,write", "-o", log, cli, "-q", "-p", port] + args,
                   check=True, stdout=subprocess.DEVNULL)
    real = os.path.realpath(port)
    fds, count = set(), 0
    with open(log) as f:
        for line in f:
            m = re.search(r'openat\(\w+, "([^"]+)".*= (\d+)$', line)
            if m and os.path.realpath(m.group(1)) == real:
                fds.add(m.group(2))
            m = re.search(r"write\((\d+),", line)
            if m and m.group(1) in fds:
                count += 1
    return count


def main():
    argv = sys.argv[1:]
    rt = "--rt" in argv
    argv = [a for a in argv if a != "--rt"]
    build = argv[0] if argv else "build"
    rounds = int(argv[1]) if len(argv) > 1 else 3
    if rt:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))  # inherited by the children
    cli = os.path.join(build, "cli", "quillet-cli")
    sim_path = os.path.join(build, "sim", "tessaly-sim")
    work = tempfile.mkdtemp(prefix="quillet-cli-bench-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    os.environ["XDG_RUNTIME_DIR"] = work
    with open(os.path.join(work, "chip.bin"), "wb") as f:
        f.write(os.urandom(131072))
    with open(os.path.join(work, "emu.bin"), "wb") as f:
        f.write(os.urandom(2048))
    sim = subprocess.Popen([sim_path, "--name", "paced", "--line-rate", str(BAUD)], stdout=subprocess.PIPE, text=True,
                           env=env)
    unpaced = subprocess.Popen([sim_path, "--name", "unpaced"], stdout=subprocess.PIPE, text=True, env=env)
    try:
        port = sim.stdout.readline().strip()
        free_port = unpaced.stdout.readline().strip()
        if not port or not free_port:
            sys.exit("tessaly-sim did not announce a port")
        print(f"quillet-cli against tessaly-sim --line-rate {BAUD}, median of {rounds}, "
              f"load {os.getloadavg()[0]:.2f}{', SCHED_FIFO' if rt else ''}")
        print(f"{'transfer':<20} {'time s':>8} {'wire s':>8} {'ratio':>6} {'unpaced s':>10} {'writes/frame':>13}")
        for name, args, first, last, wire_bytes, frames in transfers(work):
            secs = statistics.median(timed(cli, port, args, first, last) for _ in range(rounds))
            free = statistics.median(timed(cli, free_port, args, first, last) for _ in range(rounds))
            wire = wire_bytes * BYTE_S
            writes = port_writes(cli, port, args, work)
            per_frame = f"{writes / frames:.2f}" if writes is not None else "n/a"
            print(f"{name:<20} {secs:8.3f} {wire:8.3f} {secs / wire:6.2f} {free:10.3f} {per_frame:>13}")
    finally:
        for s in (sim, unpaced):
            s.terminate()
            s.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
