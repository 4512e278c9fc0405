"""The emulator's memory through the module: upload, download and compare, from bytes and from
image files, and the device's refusals."""
import pytest
import quillet
from conftest import pattern


def test_upload_download_and_compare(tessaly_sim, tmp_path):
    image = pattern(2048)
    with quillet.open(tessaly_sim(), role="emulator") as dev:
        assert dev.upload(image) == 16
        assert dev.log == ["Upload BIN file to emulator...", "Uploaded.", ""]
        assert dev.download(file=tmp_path / "memory.hex") == image
        assert quillet.read_image(tmp_path / "memory.hex", 2048) == image
        same = dev.compare(tmp_path / "memory.hex")
        assert same and same.text == "Verified (0x0000-0x07FF)."
        changed = bytearray(image)
        changed[0x123] ^= 0x01
        assert dev.upload(changed, only_changed=True) == 1
        differs = dev.compare(image[:0x200])
        assert (differs.differing, differs.first, differs.judged) == (1, 0x123, 0x200)
        assert differs.text.startswith("Differs: 1 byte in 0x0000-0x01FF, first at 0x0123")


def test_an_image_longer_than_the_memory(tessaly_sim, tmp_path):
    with quillet.open(tessaly_sim("--signature", "1E9307"), role="emulator") as dev:
        memory = dev.info.emulator_bytes
        assert memory < 2048
        with pytest.raises(ValueError, match=f"the emulator holds {memory}"):
            dev.upload(bytes(memory + 1))
        assert dev.upload(pattern(memory + 1), truncate=True) == memory // 128
        (tmp_path / "long.bin").write_bytes(pattern(memory + 1))
        with pytest.raises(quillet.FileError) as e:
            dev.upload(tmp_path / "long.bin")
        assert e.value.name == "file_too_long" and "long.bin" in e.value.reason
        assert not dev.compare(pattern(memory + 1))  # a longer image never matches


@pytest.mark.parametrize("fault,call,name", [
    ("EMU_WRITE", lambda d: d.upload(b"\x01"), "upload_"),
    ("EMU_READ", lambda d: d.download(), "download_"),
])
def test_a_block_the_device_garbles(tessaly_sim, fault, call, name):
    with quillet.open(tessaly_sim("--bad-check", fault), role="emulator") as dev:
        with pytest.raises(quillet.DeviceError) as e:
            call(dev)
        assert e.value.name.startswith(name) and e.value.number > 0
        assert dev.closed
