#!/usr/bin/env python3
"""quillet-cli emu run --decode kept up with the simulator streaming trace words at a full 4 Mbaud line.

    bench/trace_cli_bench.py [BUILD_DIR] [SECONDS]        (default: build-bench, 180)

tessaly-sim paces its line at 4000000 baud (10 bits a byte, so 200,000 two-byte words a second)
and plays `--target stream`, counted: it sends exactly SECONDS x 200,000 words and falls silent.
quillet-cli runs `emu run -m "93c86 16bit" --decode --stats --json -o /dev/null` for SECONDS + 5
so every word sent has arrived before the stop. The table gives the words the host decoded per
second, the words lost (sent minus decoded; the goal is 0), the words the host itself saw go
missing (a lone byte it dropped: the words-lost check), and quillet-cli's resident memory after
one million words and at the end, as growth per million words.
"""
import json
import os
import subprocess
import sys
import tempfile
import time

BAUD = 4_000_000
WORDS_PER_S = BAUD // 20


def rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build-bench"
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 180
    sim_path = os.path.join(build, "sim", "tessaly-sim")
    cli_path = os.path.join(build, "cli", "quillet-cli")
    words = seconds * WORDS_PER_S
    env = dict(os.environ, XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="quillet-bench-"))
    sim = subprocess.Popen([sim_path, "--line-rate", str(BAUD), "--target", "stream", "--target-words", str(words)],
                           stdout=subprocess.PIPE, text=True, env=env)
    port = sim.stdout.readline().strip()
    try:
        cmd = [cli_path, "-p", port, "emu", "run", "-m", "93c86 16bit", "--decode", "--stats", "--json",
               "-o", "/dev/null", "--for", str(seconds + 5)]
        start = time.monotonic()
        cli = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        samples = []  # (seconds since start, RSS KiB)
        while cli.poll() is None:
            rss = rss_kib(cli.pid)
            if rss is not None:
                samples.append((time.monotonic() - start, rss))
            time.sleep(0.5)
        out, err = cli.communicate()
        if cli.returncode != 0:
            sys.exit(f"quillet-cli failed ({cli.returncode}): {err}")
        summary = json.loads(out)
    finally:
        sim.terminate()
        sim.wait()
    got = summary["trace_words"]
    lost_seen = summary["stats"]["checks"]["words-lost"]["count"]
    # The run starts about a second after quillet-cli does (connect, setup); the stream starts
    # with it, so one million words have passed about 5 s after that.
    after_million = next((rss for t, rss in samples if t >= 1.0 + 1_000_000 / WORDS_PER_S), None)
    end_rss = max(rss for _, rss in samples[: max(1, len(samples) - 10)])
    growth = (end_rss - after_million) / max((got - 1_000_000) / 1e6, 1e-9) if after_million else float("nan")
    print(f"command: {' '.join(cmd)}")
    print(f"simulator: {sim_path} --line-rate {BAUD} --target stream --target-words {words}")
    print()
    print("| stream | words sent | words decoded | decoded per second | words lost | lost seen by host | RSS after 1M words | RSS at end | growth per million words |")
    print("|---|---|---|---|---|---|---|---|---|")
    print(f"| {seconds} s | {words:,} | {got:,} | {got / seconds:,.0f} | {words - got:,} | {lost_seen:,} | "
          f"{after_million or 0:,} KiB | {end_rss:,} KiB | {growth:,.1f} KiB |")


if __name__ == "__main__":
    main()
