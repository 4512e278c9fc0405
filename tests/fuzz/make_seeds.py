#!/usr/bin/env python3
"""Writes the seed corpus: device replies that take each operation down its good path.

Every read of the fuzzing port first takes a control byte (0xFF: all asked bytes come, 0x00:
none), then the bytes. Run from the repository root: tests/fuzz/make_seeds.py
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def full(*chunks):
    """One read per chunk, each bringing all of it."""
    out = b""
    for c in chunks:
        out += b"\xff" + bytes(c)
    return out


SILENCE = b"\x00"  # a read that brings nothing


def frame(body):
    x = 0
    for b in body:
        x ^= b
    return [bytes([len(body)]), bytes(body) + bytes([x])]


def identify(version=b"eee 2.0"):
    return full(b"$") + SILENCE + full(*frame(version), *frame(b"\x78\x56\x34\x12"), *frame(b"\x1e\x95\x87"))


def write(name, data):
    d = os.path.join(HERE, "corpus", name.split("-")[0])
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


# Choices: the button (0 SPY, 1 Programmer), the family (0 Microwire, 1 I2C).
write("connect-spy", b"\x00\x00" + identify())
write("connect-spy-i2c", b"\x00\x01" + identify())
write("connect-programmer", b"\x01\x00" + identify())
write("connect-lite", b"\x01\x00" + identify(b"eep 1.0"))

STATUS_OK = full(*frame(b"\x00"))
write("setup-microwire", b"\x00\x03\x00" + STATUS_OK)
write("setup-i2c-programmer", b"\x01\x05\x01" + STATUS_OK)
write("setup-refused", b"\x00\x00\x00" + full(*frame(b"\x01")))

write("upload-2k", b"\x01" + STATUS_OK * 16)
write("upload-1k", b"\x00" + STATUS_OK * 8)


def blocks(n, seed):
    out = b""
    for k in range(n):
        out += full(*frame(bytes((seed + k * 128 + i) & 0xFF for i in range(128))))
    return out


write("download-2k", b"\x01" + blocks(16, 0))
write("download-1k", b"\x00" + blocks(8, 3))


def stream(size):
    return b"".join(full(bytes((a + i) & 0xFF for i in range(128))) for a in range(0, size, 128))


write("chipread-93c46", b"\x00\x00" + STATUS_OK + stream(128))
write("chipread-24c02", b"\x01\x01" + STATUS_OK + stream(256))
write("chipwrite-93c46", b"\x00\x00" + STATUS_OK * 2)
write("chipwrite-24c02", b"\x01\x01" + STATUS_OK * 3)


def part(stream):
    """A reader thread's own stream, after its two length bytes."""
    return len(stream).to_bytes(2, "little") + stream


# Choices: the model, the debug level; then the trace thread's stream; then the replies.
trace = full(b"\x1a\x83\x05\x40\x10\x00")
write("run-debug", b"\x00\x01" + part(trace) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("run-quiet", b"\x04\x00" + part(b"") + STATUS_OK + full(b"$") + full(b"\x10") + full(b"$") + SILENCE)

# Choices: the model, the display ticks; then the capture thread's stream; then the replies.
capture = full(b"S A0 W 00 10 P\r\nS A1 R 3C 5A? N P\r\nZ")
write("sniffer-stop", b"\x01\x02" + part(capture) + STATUS_OK + full(b"$") + full(b"$") + SILENCE)
write("sniffer-no-end", b"\x05\x01" + part(full(b"S A0 W 00 P\r\n")) + STATUS_OK + full(b"$"))
