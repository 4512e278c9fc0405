"""The board's firmware against the emulated EEPROM: what it reads, what it writes, and what
the memory holds afterwards. The checks also run against firmware with the fault each one is
there to catch, which shows they can fail."""
import pytest

from conftest import FACTORY_IMAGE, MODEL, firmware_file

CONFIG = range(0x00, 0x04)  # the configuration the firmware reads at power-up
BLOCK = range(0x40, 0x44)  # the firmware's own block
CALIBRATION = bytes([0x12, 0x34, 0x56, 0x78])  # what good-firmware.txt writes there

# Bad firmware: two writes before EWEN (tessaly-sim's built-in target), and one write past the block.
WRITES_BEFORE_EWEN = ("--target", "write-without-ewen")
STRAY_WRITE = firmware_file("stray-write-firmware.txt")


def not_enabled(accesses):
    """The writes a real chip ignores because the firmware had not sent EWEN before them."""
    return [(a.instruction, a.address) for a in accesses if "write-not-enabled" in a.checks]


def outside_block(accesses):
    """The instructions that change a byte outside the firmware's block (ERAL and WRAL change all)."""
    return [(a.instruction, a.address) for a in accesses
            if a.instruction in ("ERAL", "WRAL") or (a.instruction in ("WRITE", "ERASE") and a.address not in BLOCK)]


def test_enables_writes_before_writing(eeprom):
    with eeprom.run(MODEL) as run:
        accesses = run.until_quiet(0.3)
    assert [a.instruction for a in accesses].count("WRITE") == len(BLOCK)
    assert not_enabled(accesses) == []


@pytest.mark.parametrize("firmware", [WRITES_BEFORE_EWEN], ids=["bad-firmware"])
def test_checker_catches_writes_before_ewen(eeprom):
    with eeprom.run(MODEL) as run:
        accesses = run.until_quiet(0.3)
    assert not_enabled(accesses) == [("WRITE", 0x10), ("WRITE", 0x11)]
    # The memory agrees: only the write after EWEN (0x57 into 0x12) landed.
    after = eeprom.download()
    assert after[0x10:0x13] == FACTORY_IMAGE[0x10:0x12] + bytes([0x57])


@pytest.mark.parametrize("firmware, stray", [
    (firmware_file("good-firmware.txt"), []),
    (STRAY_WRITE, [("WRITE", 0x44)]),
], ids=["good-firmware", "bad-firmware"])
def test_writes_only_its_own_block(eeprom, stray):
    with eeprom.run(MODEL) as run:
        accesses = run.until_quiet(0.3)
    assert outside_block(accesses) == stray


def test_reads_configuration_once(eeprom):
    with eeprom.run(MODEL) as run:
        run.until_quiet(0.3)
        counts = {address: run.counts(address) for address in CONFIG}
    assert counts == {address: {"reads": 1, "writes": 0, "erases": 0} for address in CONFIG}


def test_memory_holds_what_it_wrote(eeprom):
    with eeprom.run(MODEL) as run:
        run.until_quiet(0.3)
    after = eeprom.download()
    expected = bytearray(FACTORY_IMAGE)
    expected[BLOCK.start:BLOCK.stop] = CALIBRATION
    assert after[:len(FACTORY_IMAGE)] == expected
