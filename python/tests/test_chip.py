"""The programmer through the module: what reaches the chip, what comes back, and what the
checks find."""
import pytest
import quillet
from conftest import pattern


@pytest.mark.parametrize("model,size", [("93c46 8bit", 128), ("93c86 16bit", 2048), ("24c02", 256), ("24c64", 8192)])
def test_write_then_read_gives_the_image_back(tessaly_sim, model, size):
    image = pattern(size)
    with quillet.open(tessaly_sim()) as dev:
        assert dev.write(model, image) == (size + 127) // 128
        assert dev.log == ["Writing file:(bytes)", "Writed.", "", "Verifying file:(bytes)",
                           f"Verified (0x0000-0x{size - 1:04X}).", ""]
        assert dev.read(model) == image
        assert dev.verify(model, image)


def test_the_module_sends_the_bytes_quillet_cli_sends(tessaly_sim_process, cli, tmp_path):
    # The same write and read, once from each face, against two simulators that log the wire.
    image = pattern(300)
    (tmp_path / "in.bin").write_bytes(image)
    by_cli = tessaly_sim_process(wire_log=True)
    cli("-q", "-p", by_cli.port, "chip", "write", "-m", "24c04", tmp_path / "in.bin")
    cli("-q", "-p", by_cli.port, "chip", "read", "-m", "24c04", "-o", tmp_path / "out.bin")
    by_module = tessaly_sim_process(wire_log=True)
    with quillet.open(by_module.port) as dev:
        dev.write("24c04", image)
    with quillet.open(by_module.port) as dev:
        assert dev.read("24c04") == (tmp_path / "out.bin").read_bytes()
    # A purge shows on the pseudo-terminal only as a notice, and two close together may come
    # as one: the bytes and the DTR line are what must match.
    def sent(sim):
        return [line for line in sim.wire() if line != "PURGE"]

    assert sent(by_module) == sent(by_cli)


def test_image_files_go_through_the_command_lines_readers_and_writers(tessaly_sim, tmp_path):
    image = pattern(256)
    quillet.write_image(tmp_path / "a.hex", image)
    assert (tmp_path / "a.hex").read_text().startswith(":10000000")
    assert quillet.read_image(tmp_path / "a.hex", "24c02") == image
    with quillet.open(tessaly_sim()) as dev:
        dev.write("24c02", tmp_path / "a.hex")
        assert dev.log[0] == f"Writing file:{tmp_path / 'a.hex'}"
        back = dev.read("24c02", file=tmp_path / "b.s19")
    assert back == image
    assert (tmp_path / "b.s19").read_text().startswith("S0")
    assert quillet.read_image(str(tmp_path / "b.s19"), 256) == image


def test_only_changed_writes_the_blocks_that_differ(tessaly_sim):
    image = pattern(1024)
    with quillet.open(tessaly_sim()) as dev:
        assert dev.write("24c08", image) == 8
        changed = bytearray(image)
        changed[300] ^= 0xFF
        assert dev.write("24c08", changed, only_changed=True) == 1
        assert "Wrote 1 of 8 blocks." in dev.log
        assert dev.read("24c08") == bytes(changed)


def test_verify_erase_and_blank_check_report_what_they_find(tessaly_sim):
    with quillet.open(tessaly_sim()) as dev:
        dev.erase("24c02")
        check = dev.blank_check("24c02")
        assert check and check.blank and check.not_blank == 0 and check.first is None
        dev.write("24c02", b"\x12\x34")
        check = dev.blank_check("24c02")
        assert not check and (check.not_blank, check.first) == (2, 0)
        assert check.text == "Not blank: 2 bytes, first at 0x0000 (12)"
        found = dev.verify("24c02", b"\x12\x35\xff", skip=[(0x80, 4)])
        assert not found
        assert (found.differing, found.first, found.skipped) == (1, 1, 4)
        assert found.differences == [(1, 0x35, 0x34)]
        assert dev.log[-2].startswith("Differs: 1 byte")


def test_ports_models_and_info(tessaly_sim):
    port = tessaly_sim("--serial", "01000000", "--name", "pytest-sim-info")
    listed = {p.label: p for p in quillet.ports()}
    assert listed["pytest-sim-info"].kind == "simulator"
    assert listed["pytest-sim-info"].name == port
    models = {m.name: m for m in quillet.models()}
    assert len(models) == 21
    assert (models["24c1024"].family, models["24c1024"].size) == ("I2C", 131072)
    assert (models["93c46 16bit"].family, models["93c46 16bit"].size) == ("Microwire", 128)
    with quillet.open("pytest-sim-info") as dev:
        assert (dev.info.serial, dev.info.signature, dev.info.kind) == (1, 0x1E9587, "full")
        assert dev.info.emulator_bytes == 2048


def test_progress_reaches_the_callback_in_order(tessaly_sim):
    seen = []
    with quillet.open(tessaly_sim()) as dev:
        dev.read("24c64", progress=lambda done, total: seen.append((done, total)))
    assert seen[-1] == (8192, 8192)
    assert [d for d, _ in seen] == sorted(d for d, _ in seen)
