#!/usr/bin/env python3
"""A 24c1024 that already holds the image: chip write --only-changed against a plain write with
its verify and against a read, quillet-cli driving tessaly-sim paced as a 4 Mbaud line.

    bench/only_changed_bench.py [BUILD_DIR] [ROUNDS]        (default: build, 3)

Each figure is the median time from the operation's first status line to its last (the connect
before it left out). The aim: --only-changed on a chip that holds the image takes at most 1.1
times a read, since it is one read and no write. A second row writes an image that differs in
two blocks, to show what a few changed blocks add.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

from cli_bench import BAUD, timed


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    cli = os.path.join(build, "cli", "quillet-cli")
    work = tempfile.mkdtemp(prefix="quillet-only-changed-bench-")
    env = dict(os.environ, XDG_RUNTIME_DIR=work)
    os.environ["XDG_RUNTIME_DIR"] = work
    image = bytearray(os.urandom(131072))
    same = os.path.join(work, "chip.bin")
    with open(same, "wb") as f:
        f.write(image)
    two = os.path.join(work, "two.bin")
    sim = subprocess.Popen([os.path.join(build, "sim", "tessaly-sim"), "--name", "paced", "--line-rate", str(BAUD)],
                           stdout=subprocess.PIPE, text=True, env=env)
    try:
        port = sim.stdout.readline().strip()
        if not port:
            sys.exit("tessaly-sim did not announce a port")
        write = ["chip", "write", "-m", "24c1024"]
        subprocess.run([cli, "-q", "-p", port] + write + [same], check=True)
        read = statistics.median(
            timed(cli, port, ["chip", "read", "-m", "24c1024", "-o", os.path.join(work, "back.bin")], "Reading...",
                  "Saved to ") for _ in range(rounds))
        plain = statistics.median(timed(cli, port, write + [same], "Writing ", "Verified") for _ in range(rounds))
        held = statistics.median(
            timed(cli, port, write + ["--only-changed", same], "Writing ", "The chip already holds the image.")
            for _ in range(rounds))
        changed = []
        for r in range(rounds):
            # Each round two blocks differ from what the chip holds.
            image[1000 + r] ^= 0xFF
            image[100000 + r] ^= 0xFF
            with open(two, "wb") as f:
                f.write(image)
            changed.append(timed(cli, port, write + ["--only-changed", two], "Writing ", "Verified"))
        changed = statistics.median(changed)
        print(f"24c1024 against tessaly-sim --line-rate {BAUD}, median of {rounds}, load {os.getloadavg()[0]:.2f}")
        print(f"{'operation':<44} {'time s':>8} {'x read':>7}")
        for name, secs in (("chip read", read), ("chip write (with verify)", plain),
                           ("chip write --only-changed, chip holds it", held),
                           ("chip write --only-changed, 2 blocks differ", changed)):
            print(f"{name:<44} {secs:8.3f} {secs / read:7.2f}")
    finally:
        sim.terminate()
        sim.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
