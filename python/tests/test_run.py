"""Emulation runs and captures through the module: the trace as decoded accesses in the order
the target made them, and the stop handshake however a run ends."""
import builtins
import os
import signal
import subprocess
import sys
import textwrap

import pytest
import quillet

FIRMWARE = """\
READ 0x10
EWEN
WRITE 0x10 0xA5
WRITE 0x11 0x5A
EWDS
WRITE 0x12 0x00
READ 0x7F
ERASE 0x200
"""


def test_the_trace_yields_the_targets_accesses_in_order(tessaly_sim, tmp_path):
    (tmp_path / "fw.txt").write_text(FIRMWARE)
    port = tessaly_sim("--target-file", tmp_path / "fw.txt")
    with quillet.open(port, role="emulator") as dev:
        dev.upload(bytes(128))
        with dev.run("93c46 8bit", timeout=10) as run:
            seen = [next(run) for _ in range(8)]
            assert run.counts(0x10) == {"reads": 1, "writes": 1, "erases": 0}
        assert [(a.seq, a.instruction, a.address) for a in seen] == [
            (0, "READ", 0x10), (1, "EWEN", 0x60), (2, "WRITE", 0x10), (3, "WRITE", 0x11), (4, "EWDS", 0x00),
            (5, "WRITE", 0x12), (6, "READ", 0x7F), (7, "ERASE", 0x200)]
        assert [sorted(a.checks) for a in seen] == [[], [], [], [], [], ["write-not-enabled"], [],
                                                     ["address-too-wide", "write-not-enabled"]]
        assert seen[2].raw == "01:0010" and seen[2].word == 0x4010 and seen[2].opcode == 1
        assert str(seen[5]).startswith("#5  01:0012  WRITE  addr 0x12  bytes 0x0012  ! ")
        assert all(a.at_us is not None for a in seen) and [a.at_us for a in seen] == sorted(a.at_us for a in seen)
        assert list(run) == []  # stopped, and every access taken
        stats = run.stats()
        assert (stats["words"], stats["checks"]["write-not-enabled"]["count"]) == (8, 2)
        memory = dev.download()
    assert memory[0x10:0x13] == b"\xa5\x5a\x00"


def test_every_run_on_one_open_device_yields_its_accesses(tessaly_sim, tmp_path):
    # The loop rebinds `run`: the run before is dropped only once the next one started.
    (tmp_path / "fw.txt").write_text(FIRMWARE)
    with quillet.open(tessaly_sim("--target-file", tmp_path / "fw.txt"), role="emulator") as dev:
        dev.upload(bytes(128))
        counts = []
        for _ in range(3):
            with dev.run("93c46 8bit", timeout=10) as run:
                counts.append(len([next(run) for _ in range(8)]))
            assert run.stats()["words"] == 8
        assert counts == [8, 8, 8]


def test_a_run_waits_up_to_its_timeout(tessaly_sim):
    with quillet.open(tessaly_sim("--target", "read-all", "--target-words", "3"), role="emulator") as dev:
        with dev.run("93c46 16bit", timeout=0.3) as run:
            assert len(run.until_quiet(0.3)) == 3
            with pytest.raises(quillet.TimeoutError) as e:
                next(run)
            assert isinstance(e.value, builtins.TimeoutError) and e.value.name == "timeout"
            with pytest.raises(quillet.TimeoutError):
                run.get(timeout=0)
        assert run.words == 3 and not run.running
        assert run.get() is None


def test_a_block_that_raises_still_stops_the_run(tessaly_sim_process):
    sim = tessaly_sim_process("--target", "stream", wire_log=True)
    with quillet.open(sim.port, role="emulator") as dev:
        with pytest.raises(ZeroDivisionError):
            with dev.run("93c66 8bit") as run:
                next(run)
                1 / 0
        assert not run.running
        with pytest.raises(RuntimeError, match="runs on this device"):
            with dev.run("93c66 8bit"):
                with dev.run("93c66 8bit"):
                    pass
        assert len(dev.download()) == 2048  # the device answers again: the run ended properly
    # The stop polls, 0xFF sent alone (the pseudo-terminal may hand several over as one write).
    polls = [line for line in sim.wire() if line.startswith("W FF")]
    assert polls and all(set(line.split()[1:]) == {"FF"} for line in polls), polls


def test_a_port_that_goes_away_ends_the_run(tessaly_sim_process):
    sim = tessaly_sim_process("--target", "stream")
    with quillet.open(sim.port, role="emulator") as dev:
        with pytest.raises(quillet.PortError) as e:
            with dev.run("93c46 8bit", timeout=10) as run:
                next(run)
                sim.unplug()
                for _ in run:
                    pass
        assert e.value.name == "port_gone"


CTRL_C_RUN = textwrap.dedent("""
    import sys, quillet
    with quillet.open(sys.argv[1], role="emulator") as dev:
        try:
            with dev.run("93c46 8bit", timeout=None) as run:
                print("running", flush=True)
                for access in run:
                    pass
        except KeyboardInterrupt:
            print("interrupted", run.running, flush=True)
        print("memory", len(dev.download()), flush=True)
""")

CTRL_C_WRITE = textwrap.dedent("""
    import sys, quillet
    dev = quillet.open(sys.argv[1])
    try:
        dev.write("24c1024", bytes(131072), progress=lambda done, total: done and print("writing", flush=True))
    except KeyboardInterrupt:
        print("interrupted", dev.closed, flush=True)
""")


@pytest.mark.parametrize("script,options,expected", [
    (CTRL_C_RUN, ["--target", "stream"], ["running", "interrupted False", "memory 2048"]),
    (CTRL_C_WRITE, ["--line-rate", "57600"], ["writing", "interrupted True"]),
])
def test_ctrl_c(tessaly_sim, script, options, expected):
    port = tessaly_sim(*options)
    child = subprocess.Popen([sys.executable, "-c", script, port], stdout=subprocess.PIPE, text=True,
                             env=dict(os.environ))
    lines = [child.stdout.readline().strip()]
    child.send_signal(signal.SIGINT)
    out, _ = child.communicate(timeout=20)  # the write alone would take 23 s at that rate
    lines += [line for line in out.splitlines() if line != "writing"]
    assert lines == expected
    assert child.returncode == 0


def test_a_capture_gives_the_text_quillet_cli_gives(tessaly_sim, cli):
    port = tessaly_sim()
    with quillet.open(port, role="emulator") as dev:
        text = dev.capture("24c02", 0.3)
        with dev.sniff("24c02") as cap:
            pass
        assert cap.text == cap.stop() and not cap.running
    by_cli = cli("-q", "-p", port, "sniff", "-m", "24c02", "--for", "0.3").stdout
    first = "S A0 W 00 10 P\n"
    assert text.startswith(first) and by_cli.startswith(first)
    shorter = min(len(text), len(by_cli))
    assert text[:shorter] == by_cli[:shorter]


def test_decode_reads_a_word_for_a_model():
    # 93c46 in 16-bit organisation: a 6-bit field, whose two highest bits tell the opcode-00 instructions.
    assert [quillet.decode(w, "93c46 16bit").instruction for w in (0x0030, 0x0000, 0x0020, 0x0010, 0x8005)] == [
        "EWEN", "EWDS", "ERAL", "WRAL", "READ"]
    assert quillet.decode(0x4005, "93c46 16bit").first_byte == 10
    with pytest.raises(ValueError, match="Microwire"):
        quillet.decode(0, "24c02")
    with pytest.raises(ValueError):
        quillet.decode(0x10000, "93c46 8bit")
