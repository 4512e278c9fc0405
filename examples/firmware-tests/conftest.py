"""Fixtures for testing a board's firmware against the emulated EEPROM instead of a real 93C46.

tessaly-sim stands in for the board here: its --target options play the firmware's accesses
while a run runs. On a real bench, drop the simulator and open the Tessaly's port: the tests
stay the same.
"""
import pathlib

import pytest

import quillet

pytest_plugins = ["quillet.pytest_plugin"]

HERE = pathlib.Path(__file__).parent

MODEL = "93c46 8bit"
# What a board leaves the factory with: a recognisable byte in every cell.
FACTORY_IMAGE = bytes((0x80 + a) & 0xFF for a in range(128))



def firmware_file(name):
    """The tessaly-sim options whose target plays the instructions in this folder's file."""
    return ("--target-file", str(HERE / name))


@pytest.fixture
def firmware():
    """The tessaly-sim options that play the board's firmware: good-firmware.txt, unless a test
    gives others with @pytest.mark.parametrize("firmware", [...])."""
    return firmware_file("good-firmware.txt")


@pytest.fixture
def eeprom(tessaly_sim, firmware):
    """The emulated EEPROM, holding FACTORY_IMAGE, on a simulated board running `firmware`."""
    port = tessaly_sim(*firmware)
    with quillet.open(port, role="emulator") as dev:
        dev.upload(FACTORY_IMAGE)
        yield dev
