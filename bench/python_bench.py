#!/usr/bin/env python3
"""Times the Python module's chip write and read of a 24c1024 against quillet-cli's, both against
tessaly-sim paced as a 4 Mbaud line.

    bench/python_bench.py [--rt] [BUILD_DIR] [ROUNDS]        (default: build, 5)

Run it with the Python the module was built for (/usr/bin/python3). --rt runs everything at
real-time priority (SCHED_FIFO 1, needs root), as cli_bench.py does.

Two figures for each transfer, medians of ROUNDS, the module's and the command line's taken in
turn so that the machine's other work falls on both alike:

  operation  quillet-cli: from the operation's first log line to its last as they reach us
             (cli_bench.py's measure; the connect is left out). The module: the write() or
             read() call alone, on a device opened before it (and closed after, since the
             simulator serves one host at a time).
  process    a whole run from a shell: quillet-cli, against python3 importing quillet, opening
             the device, the call and the close.

The write is without verify (as cli_bench.py's), the read returns the bytes to the caller in
the module and saves a file in quillet-cli. The ratio is the module's time over quillet-cli's;
the goal is within 5% (a ratio of 1.05 or less).
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import cli_bench

BAUD = cli_bench.BAUD
MODEL = "24c1024"

# What a whole Python process does: import, open, the one call, close.
PROCESS_SCRIPT = """
import sys, quillet
port, op, image = sys.argv[1:4]
with quillet.open(port, role="programmer") as dev:
    if op == "write":
        dev.write("24c1024", image, verify=False)
    else:
        dev.read("24c1024")
"""


def wall(args, env=None):
    t0 = time.perf_counter()
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    return time.perf_counter() - t0


def main():
    argv = sys.argv[1:]
    rt = "--rt" in argv
    argv = [a for a in argv if a != "--rt"]
    build = argv[0] if argv else "build"
    rounds = int(argv[1]) if len(argv) > 1 else 5
    if rt:
        os.sched_setscheduler(0, os.SCHED_FIFO, os.sched_param(1))  # inherited by the children
    package = os.path.abspath(os.path.join(build, "python"))
    sys.path.insert(0, package)
    import quillet

    cli = os.path.join(build, "cli", "quillet-cli")
    sim_path = os.path.join(build, "sim", "tessaly-sim")
    work = tempfile.mkdtemp(prefix="quillet-python-bench-")
    os.environ["XDG_RUNTIME_DIR"] = work
    child_env = dict(os.environ, PYTHONPATH=package)
    # cli_bench's own transfers: the arguments and the first and last log lines of each.
    by_name = {t[0]: t for t in cli_bench.transfers(work)}
    image_path = os.path.join(work, "chip.bin")
    image = os.urandom(131072)
    with open(image_path, "wb") as f:
        f.write(image)
    sim = subprocess.Popen([sim_path, "--name", "paced", "--line-rate", str(BAUD)], stdout=subprocess.PIPE, text=True)
    try:
        port = sim.stdout.readline().strip()
        if not port:
            sys.exit("tessaly-sim did not announce a port")
        module_ops = {
            "write": lambda dev: dev.write(MODEL, image, verify=False),
            "read": lambda dev: dev.read(MODEL),
        }
        print(f"quillet module and quillet-cli against tessaly-sim --line-rate {BAUD}, {MODEL}, median of {rounds}, "
              f"load {os.getloadavg()[0]:.2f}{', SCHED_FIFO' if rt else ''}")
        print(f"{'transfer':<11} {'measure':<10} {'module s':>9} {'cli s':>8} {'ratio':>6}")
        for op, cli_name in (("write", f"chip write {MODEL}"), ("read", f"chip read {MODEL}")):
            _, args, first, last, _, _ = by_name[cli_name]
            call, line, proc_py, proc_cli = [], [], [], []
            for _ in range(rounds):
                # The simulator serves one host at a time: the device is closed before quillet-cli opens it.
                with quillet.open(port, role="programmer") as dev:
                    t0 = time.perf_counter()
                    module_ops[op](dev)
                    call.append(time.perf_counter() - t0)
                line.append(cli_bench.timed(cli, port, args, first, last))
                proc_py.append(wall([sys.executable, "-c", PROCESS_SCRIPT, port, op, image_path], child_env))
                proc_cli.append(wall([cli, "-p", port] + args))
            for measure, mine, theirs in (("operation", call, line), ("process", proc_py, proc_cli)):
                m, c = statistics.median(mine), statistics.median(theirs)
                print(f"{'chip ' + op:<11} {measure:<10} {m:9.3f} {c:8.3f} {m / c:6.3f}")
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
