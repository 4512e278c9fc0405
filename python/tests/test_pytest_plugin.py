"""The pytest plugin without a simulator: a test that needs one errs and says how to point at
one, unless skipping was asked for; a suite must not pass by skipping everything."""
import os
import subprocess
import sys

import pytest

SUITE = """
import pytest

def test_needs_a_simulator(tessaly_sim):
    tessaly_sim()

@pytest.mark.skip_without_sim
def test_may_skip(tessaly_sim):
    tessaly_sim()
"""


def run_pytest(tmp_path, *options):
    (tmp_path / "test_suite.py").write_text(SUITE)
    env = {k: v for k, v in os.environ.items() if k != "QUILLET_TESSALY_SIM"}
    env["PATH"] = str(tmp_path)  # no tessaly-sim on it
    return subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "quillet.pytest_plugin",
                           *options, str(tmp_path / "test_suite.py")],
                          capture_output=True, text=True, env=env, cwd=tmp_path, timeout=60)


@pytest.mark.parametrize("options, outcome, code", [
    ((), "1 skipped, 1 error", 1),
    (("--quillet-skip-without-sim",), "2 skipped", 0),
])
def test_without_a_simulator(tmp_path, options, outcome, code):
    r = run_pytest(tmp_path, *options)
    assert r.returncode == code, r.stdout + r.stderr
    assert outcome in r.stdout
    if code:
        assert "tessaly-sim not found" in r.stdout and "QUILLET_TESSALY_SIM" in r.stdout
        assert "--quillet-skip-without-sim" in r.stdout
