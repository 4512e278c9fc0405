import os
import subprocess

import pytest

pytest_plugins = ["quillet.pytest_plugin"]


@pytest.fixture
def cli():
    """Runs quillet-cli with these arguments; its CompletedProcess."""
    program = os.environ.get("QUILLET_CLI", "quillet-cli")

    def run(*args, check=True):
        r = subprocess.run([program, *map(str, args)], capture_output=True, text=True, timeout=60)
        if check and r.returncode != 0:
            raise AssertionError(f"quillet-cli {' '.join(map(str, args))}: {r.returncode}\n{r.stderr}")
        return r

    return run


def pattern(n, seed=0):
    """n bytes that differ from their neighbours and from 0xFF-filled memory."""
    return bytes((i * 7 + seed) & 0xFF for i in range(n))
