"""A device behind a network port: ser2net in front of a simulator, opened as rfc2217:// and
tcp:// with the same calls as a local port."""
import shutil
import socket
import subprocess
import time

import pytest
import quillet
from conftest import pattern

SER2NET = shutil.which("ser2net") or shutil.which("ser2net", path="/usr/sbin:/usr/local/sbin")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture
def ser2net(tessaly_sim, tmp_path):
    """rfc2217:// and tcp:// names of one simulator behind ser2net."""
    if not SER2NET:
        pytest.skip("ser2net is not installed")
    device = tessaly_sim()
    rfc, raw = free_port(), free_port()
    config = tmp_path / "ser2net.yaml"
    config.write_text("%YAML 1.1\n---\n"
                      "connection: &rfc\n"
                      f"  accepter: telnet(rfc2217),tcp,127.0.0.1,{rfc}\n"
                      f"  connector: serialdev,{device},921600n81,local\n"
                      "  options:\n    kickolduser: true\n    chardelay: false\n"
                      "connection: &raw\n"
                      f"  accepter: tcp,127.0.0.1,{raw}\n"
                      f"  connector: serialdev,{device},921600n81,local\n"
                      "  options:\n    kickolduser: true\n    chardelay: false\n")
    with open(tmp_path / "ser2net.log", "w") as log:
        process = subprocess.Popen([SER2NET, "-n", "-c", str(config), "-P", str(tmp_path / "ser2net.pid")],
                                   stdout=log, stderr=subprocess.STDOUT)
    deadline = time.monotonic() + 10
    # A connect to see it listen would be taken as a user; ask the kernel's table instead.
    while time.monotonic() < deadline and not (port_listed(rfc) and port_listed(raw)):
        time.sleep(0.02)
    yield {"rfc2217": f"rfc2217://127.0.0.1:{rfc}", "tcp": f"tcp://127.0.0.1:{raw}"}
    process.terminate()
    process.wait(timeout=10)


def port_listed(port):
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            lines = open(table).read().splitlines()[1:]
        except OSError:
            continue
        for line in lines:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                return True
    return False


@pytest.mark.parametrize("scheme", ["rfc2217", "tcp"])
def test_a_network_port_serves_as_a_local_one(ser2net, scheme):
    image = pattern(512)
    with quillet.open(ser2net[scheme], baud=921600) as dev:
        assert dev.info.version == "eee 2.0"
        dev.write("24c04", image)
        assert dev.read("24c04") == image
