"""Quillet from Python: the Tessaly as programmer, emulator and sniffer, on the same core as the
window and quillet-cli.

    import quillet

    with quillet.open("tsim-a", role="programmer") as dev:
        dev.write("24c02", open("image.bin", "rb").read())     # verified by reading it back
        data = dev.read("24c02")

    with quillet.open("tsim-a", role="emulator") as dev:
        dev.upload(b"\\xff" * 128)
        with dev.run("93c46 8bit") as run:
            for access in run:                                  # each decoded trace word
                print(access)

Errors are exceptions carrying the error's name, number and meaning (quillet.DeviceError,
quillet.PortError, quillet.FileError, ...). Every wait on the device lets other Python threads
run, and Ctrl+C ends it (a run is stopped through its stop handshake first).
"""

from ._quillet import (  # noqa: F401
    Access,
    BlankCheck,
    Capture,
    Comparison,
    Device,
    DeviceInfo,
    Model,
    Port,
    Run,
    __version__,
    decode,
    models,
    open,
    ports,
    read_image,
    write_image,
)
from .errors import (  # noqa: F401
    DeviceError,
    Error,
    FileError,
    MismatchError,
    PortError,
    TimeoutError,
)

# `open` and `TimeoutError` are left out: `from quillet import *` would hide Python's own.
# They are quillet.open and quillet.TimeoutError.
__all__ = [
    "Access", "BlankCheck", "Capture", "Comparison", "Device", "DeviceError", "DeviceInfo", "Error",
    "FileError", "MismatchError", "Model", "Port", "PortError", "Run", "decode", "models", "ports",
    "read_image", "write_image",
]
