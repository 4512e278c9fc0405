#!/usr/bin/env python3
"""Times quillet-cli writing (and verifying) a 24c1024 to 1, 2, 4 and 8 simulators at once.

    bench/multi_bench.py [BUILD_DIR] [ROUNDS]        (default: build, 3)

Each tessaly-sim is paced as a 4 Mbaud line. For each count of devices it reports the median
wall time of the whole command (connects, write, verify, table), the slowest port's own
seconds from the --json results, and the ratio of the wall time to one device's. The load
average at the start is printed too: the machine's other work shows in the ratio.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    sim = os.path.join(build, "sim", "tessaly-sim")
    cli = os.path.join(build, "cli", "quillet-cli")
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, XDG_RUNTIME_DIR=work)
        image = os.path.join(work, "chip.bin")
        with open(image, "wb") as f:
            f.write(bytes((i * 7 + 3) & 0xFF for i in range(131072)))
        sims = []
        try:
            ports = []
            for i in range(8):
                p = subprocess.Popen([sim, "--name", f"bench-{i}", "--line-rate", "4000000"], env=env,
                                     stdout=subprocess.PIPE, text=True)
                sims.append(p)
                ports.append(p.stdout.readline().strip())
            print(f"load average at start: {os.getloadavg()[0]:.2f} {os.getloadavg()[1]:.2f} {os.getloadavg()[2]:.2f}"
                  f"  ({os.cpu_count()} cores)")
            print(f"{'devices':>7}  {'wall s':>7}  {'slowest port s':>14}  {'ratio':>6}")
            base = None
            for n in (1, 2, 4, 8):
                args = [cli]
                for p in ports[:n]:
                    args += ["-p", p]
                # Several -p always; with one the production path is taken through --log.
                args += ["chip", "write", "-m", "24c1024", image, "--json", "--log", os.path.join(work, "log.jsonl")]
                walls, slowest = [], []
                for _ in range(rounds):
                    t0 = time.monotonic()
                    r = subprocess.run(args, env=env, capture_output=True, text=True)
                    walls.append(time.monotonic() - t0)
                    if r.returncode != 0:
                        sys.exit(f"{n} devices: exit code {r.returncode}\n{r.stderr}")
                    slowest.append(max(e["seconds"] for e in json.loads(r.stdout)))
                wall = statistics.median(walls)
                base = base or wall
                print(f"{n:>7}  {wall:>7.3f}  {statistics.median(slowest):>14.3f}  {wall / base:>6.2f}")
        finally:
            for p in sims:
                p.terminate()
                p.wait()


if __name__ == "__main__":
    main()
