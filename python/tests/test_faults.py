"""The programmer's faults through the module: a device that fails or goes away, wrong
arguments, files that cannot be read, and devices used from several threads."""
import threading

import pytest
import quillet
from conftest import pattern


def test_a_weak_cell_fails_the_write_and_the_erase(tessaly_sim):
    with quillet.open(tessaly_sim("--chip-fault", "42")) as dev:
        with pytest.raises(quillet.MismatchError) as e:
            dev.write("24c02", pattern(256))
        assert e.value.name == "verify_failed"
        assert e.value.comparison.differences == [(0x42, pattern(256)[0x42], pattern(256)[0x42] ^ 1)]
        assert dev.write("24c02", pattern(256), verify=False) == 2  # what was asked for went out
        with pytest.raises(quillet.MismatchError) as e:
            dev.erase("24c02")
        assert e.value.name == "not_blank" and e.value.check.first == 0x42


@pytest.mark.parametrize("options,error,name,number", [
    (["--silent-after-ready"], quillet.DeviceError, "no_version_reply", None),
    (["--bad-check", "VERSION"], quillet.DeviceError, None, None),
])
def test_a_device_that_fails_the_connect_raises_its_error(tessaly_sim, options, error, name, number):
    with pytest.raises(error) as e:
        quillet.open(tessaly_sim(*options))
    assert e.value.number is not None and e.value.meaning
    if name:
        assert e.value.name == name
    assert f"(Error: {e.value.number})" in str(e.value)


def test_a_step_the_device_fails_disconnects_it(tessaly_sim):
    with quillet.open(tessaly_sim("--bad-check", "SETUP")) as dev:
        with pytest.raises(quillet.DeviceError) as e:
            dev.read("24c02")
        assert (e.value.name, e.value.number) == ("setup_no_reply", 1)
        assert dev.log == ["Reading...", "Error: 1", "Disconnected.", "", ""]
        with pytest.raises(ValueError, match="disconnected after an error"):
            dev.read("24c02")


def test_ports_that_cannot_serve(tessaly_sim, tmp_path):
    with pytest.raises(quillet.PortError) as e:
        quillet.open(str(tmp_path / "no-such-port"))
    assert (e.value.name, e.value.number) == ("port_not_opened", 100)
    port = tessaly_sim("--unplug-after", "2000")
    with quillet.open(port) as dev:
        with pytest.raises(quillet.PortError) as e:
            dev.write("24c32", pattern(4096))
        assert e.value.name == "port_gone"
        assert "went away" in e.value.reason


def test_a_lite_device_programs_but_does_not_emulate(tessaly_sim):
    port = tessaly_sim("--lite")
    with quillet.open(port) as dev:
        assert (dev.info.kind, dev.info.version, dev.info.emulator_bytes) == ("programmer-only", "eep 1.0", None)
        dev.write("24c01", b"\x01")
    with pytest.raises(quillet.DeviceError) as e:
        quillet.open(port, role="emulator")
    assert e.value.name == "lite_version"


WRONG_ARGUMENTS = [
    (lambda d: d.write("24c02", 5), TypeError, "bytes, bytearray, memoryview or a file's path"),
    (lambda d: d.write("24c02", b""), ValueError, "empty"),
    (lambda d: d.write("24c02", bytes(257)), ValueError, "257 bytes; the 24c02 holds 256"),
    (lambda d: d.write("24c022", b"\0"), ValueError, 'did you mean "24c02"'),
    (lambda d: d.read("24c02", progress=3), TypeError, "callable"),
    (lambda d: d.read("24c02", format="elf"), ValueError, "unknown image format"),
    (lambda d: d.verify("24c02", b"\0", skip=[(250, 10)]), ValueError, "not within the 24c02"),
    (lambda d: d.upload(b"\0"), ValueError, "role=\"emulator\""),
    (lambda d: d.run("93c46 8bit"), ValueError, "role=\"emulator\""),
]


def test_wrong_arguments_raise_pythons_own_exceptions(tessaly_sim):
    with quillet.open(tessaly_sim()) as dev:
        for n, (call, error, message) in enumerate(WRONG_ARGUMENTS):
            with pytest.raises(error, match=message.replace("(", r"\(")):
                call(dev)
            assert dev.read("24c01"), n  # nothing reached the device, which stays usable


def test_file_errors(tessaly_sim, tmp_path):
    (tmp_path / "bad.hex").write_text(":10000000\n")
    with quillet.open(tessaly_sim()) as dev:
        with pytest.raises(quillet.FileError) as e:
            dev.write("24c02", tmp_path / "missing.bin")
        assert (e.value.name, e.value.number) == ("file_not_found", None)
        with pytest.raises(quillet.FileError) as e:
            dev.write("24c02", str(tmp_path / "bad.hex"))
        assert e.value.name == "file_bad_record" and e.value.line == 1
        (tmp_path / "dir").mkdir()
        with pytest.raises(quillet.FileError) as e:
            dev.read("24c02", file=tmp_path / "dir")
        assert e.value.name.startswith("file_")
        assert not dev.closed  # a file's error leaves the device connected


def test_an_exception_in_the_progress_callback_ends_the_operation(tessaly_sim):
    def stop(done, total):
        if done > 0:
            raise RuntimeError("enough")

    with quillet.open(tessaly_sim("--line-rate", "115200")) as dev:
        with pytest.raises(RuntimeError, match="enough"):
            dev.write("24c256", pattern(32768), progress=stop)
        assert dev.closed
        with pytest.raises(ValueError, match="interrupted"):
            dev.read("24c02")


def test_two_devices_in_two_threads(tessaly_sim):
    ports = [tessaly_sim("--line-rate", "1000000"), tessaly_sim("--line-rate", "1000000")]
    results, errors = {}, []
    events = []  # (device, done) in the order the callbacks ran
    start = threading.Barrier(2)

    def job(i):
        try:
            with quillet.open(ports[i]) as dev:
                image = pattern(32768, seed=i)
                start.wait(timeout=10)
                dev.write("24c256", image, verify=False, progress=lambda d, t: events.append((i, d)))
                results[i] = dev.read("24c256") == image
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=job, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(timeout=60)
    assert not errors and results == {0: True, 1: True}
    # Each write waited without the GIL: the other's progress came before the first one ended.
    first_end = min(max(n for n, (i, _) in enumerate(events) if i == k) for k in (0, 1))
    assert {i for i, _ in events[:first_end]} == {0, 1}, events[:20]


def test_close_from_another_thread_ends_the_operation(tessaly_sim):
    dev = quillet.open(tessaly_sim("--line-rate", "115200"))
    started = threading.Event()
    outcome = []

    def read():
        try:
            dev.read("24c512", progress=lambda d, t: started.set())
            outcome.append("finished")
        except (quillet.Error, ValueError) as e:
            outcome.append(e)

    t = threading.Thread(target=read)
    t.start()
    assert started.wait(timeout=10)
    dev.close()
    t.join(timeout=20)
    assert not t.is_alive() and outcome and outcome[0] != "finished"
    assert dev.closed
    with pytest.raises(ValueError):
        dev.read("24c02")
