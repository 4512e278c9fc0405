"""A pytest plugin that gives tests a simulated Tessaly, so they need no hardware.

With the python3-quillet package installed pytest loads it by itself; otherwise load it from a
conftest.py (``pytest_plugins = ["quillet.pytest_plugin"]``) or on the command line
(``pytest -p quillet.pytest_plugin``). Its fixture ``tessaly_sim`` starts ``tessaly-sim``
with the options given and returns the port to open; every simulator a test started is ended
when the test ends:

    def test_write(tessaly_sim):
        port = tessaly_sim("--chip-fault", "10")
        with quillet.open(port) as dev:
            ...

The simulator is the program named by $QUILLET_TESSALY_SIM, else tessaly-sim on the PATH.
Without one, a test that needs it fails and says how to point at one: a suite that skipped
every test would pass without testing anything. Skipping is a choice, for the whole run
(``pytest --quillet-skip-without-sim``) or for a test (``@pytest.mark.skip_without_sim``).
"""

import os
import shutil
import signal
import subprocess
import tempfile

import pytest

_START_TIMEOUT = 10


class Simulator:
    """A running tessaly-sim: ``port`` opens it; ``wire_log`` is its --wire-log file, when asked."""

    def __init__(self, program, options, wire_log=None):
        self.options = list(options)
        self.wire_log = wire_log
        args = [program] + self.options
        if wire_log:
            args += ["--wire-log", wire_log]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.process.stdout.readline().strip()
        if not line:
            err = self.process.stderr.read() if self.process.poll() is not None else ""
            self.stop()
            raise RuntimeError(f"tessaly-sim {' '.join(self.options)} did not start: {err.strip()}")
        self.port = line

    def unplug(self):
        """Pulls the simulated adapter out: its port goes away at once."""
        self.process.send_signal(signal.SIGUSR1)

    def stop(self):
        """Ends the simulator (its --wire-log file is written then); what it said on stderr."""
        if self.process.poll() is None:
            self.process.terminate()
        try:
            _, err = self.process.communicate(timeout=_START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            _, err = self.process.communicate()
        return err or ""

    def wire(self):
        """The host's side of the wire as --wire-log wrote it: the simulator is stopped first."""
        if not self.wire_log:
            raise ValueError("start the simulator with wire_log=True to read its wire")
        self.stop()
        with open(self.wire_log) as f:
            return f.read().splitlines()


_NOT_FOUND = ("tessaly-sim not found: install quillet (it brings /usr/bin/tessaly-sim), put tessaly-sim on "
              "the PATH, or set QUILLET_TESSALY_SIM to the program")


def pytest_addoption(parser):
    parser.addoption("--quillet-skip-without-sim", action="store_true", default=False,
                     help="skip the tests that need tessaly-sim when there is none, instead of failing them")


def pytest_configure(config):
    config.addinivalue_line("markers",
                            "skip_without_sim: skip this test, instead of failing it, when tessaly-sim is not found")


def simulator_program(request=None):
    """The simulator's program. Without one the test fails, unless skipping was asked for."""
    program = os.environ.get("QUILLET_TESSALY_SIM") or shutil.which("tessaly-sim")
    if program:
        return program
    if request is not None and (request.config.getoption("quillet_skip_without_sim", False)
                                or request.node.get_closest_marker("skip_without_sim")):
        pytest.skip(_NOT_FOUND)
    pytest.fail(_NOT_FOUND + " (pytest --quillet-skip-without-sim skips such tests instead)", pytrace=False)


@pytest.fixture
def tessaly_sim_process(request, tmp_path):
    """Starts simulators: ``tessaly_sim_process(*options, wire_log=False)`` gives a Simulator
    (its port, unplug(), stop(), and with wire_log=True the host's bytes on the wire)."""
    program = simulator_program(request)
    started = []

    def start(*options, wire_log=False):
        log = None
        if wire_log:
            fd, log = tempfile.mkstemp(prefix="wire-", suffix=".log", dir=tmp_path)
            os.close(fd)
        sim = Simulator(program, [str(o) for o in options], log)
        started.append(sim)
        return sim

    yield start
    for sim in started:
        sim.stop()


@pytest.fixture
def tessaly_sim(tessaly_sim_process):
    """Starts a simulated Tessaly with the tessaly-sim options given; returns its port."""

    def start(*options):
        return tessaly_sim_process(*options).port

    return start
